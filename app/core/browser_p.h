#pragma once
// Private to the Browser's sources.
#include "app/core/browser.h"

namespace tv {

namespace lists {
// The caption of the first tab.
inline const QString kAll = QStringLiteral("ALL");
// Whether two list texts are equal in the list order (compareListText).
bool sameText(const QString& a, const QString& b);
}  // namespace lists

// Every handler the window calls runs inside one of these; when the
// outermost one ends, the events the routines posted (a new selection of the
// tab sheet) are handled, as the window's event loop would.
class Browser::Handler {
  public:
    explicit Handler(Browser* b) : b_(b) { ++b_->depth_; }
    ~Handler() {
        if (--b_->depth_ == 0) {
            b_->runPosted();
            b_->updateEditable();
        }
    }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

  private:
    Browser* b_;
};

}  // namespace tv
