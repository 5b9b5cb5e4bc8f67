#pragma once
// The full, history and title-list reports and the seven label and card
// procedures: every live entry in title order, each on its own layout, run on
// the report frame with its windows.
namespace tv {

void TitleReport();
void TitleReviewReport();
void PrintTitleList();

void Avery5160();
void BusinessCards5371();
void Diskette5196();
void FileFolder5066();
void NoteCard5315();
void ReturnAddress5167();
void AudioCassette5198();

}  // namespace tv
