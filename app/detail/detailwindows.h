#pragma once
// The small modal windows the main window opens beside its edit panel: the
// start-up window, the about box, the full-size view of an entry's picture
// and the history and details pages. Each runs its own event loop and
// returns when it closes.

namespace tv {

// Start-up window: closes after 5 seconds or at a left, double or right click.
void SplashWindow();
// The about box; its link button opens the maker's home page.
void AboutWindow();
// The picture named by the displayed entry's GraphicFile at its natural
// size (scaled down to fit the screen), with an OK button under it.
void ViewGraphic();
// The history page (Contents) and the details page (Songs) of the displayed
// entry: edits go straight into the record buffer.
void CommentWindow();
void SongsWindow();

// Each runs through runModalWindow (runtime/ui/modalwindow.h), whose hook
// lets a test work the window.

}  // namespace tv
