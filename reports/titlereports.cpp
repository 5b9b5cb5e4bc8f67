#include "reports/titlereports.h"

#include "reports/shortreports.h"

namespace tv {

namespace {
void run(const char* name) {
    runReportProcedure(QString::fromLatin1(name));
}
}  // namespace

void TitleReport() {
    run("TitleReport");
}
void TitleReviewReport() {
    run("TitleReviewReport");
}
void PrintTitleList() {
    run("PrintTitleList");
}
void Avery5160() {
    run("Avery5160");
}
void BusinessCards5371() {
    run("BusinessCards5371");
}
void Diskette5196() {
    run("Diskette5196");
}
void FileFolder5066() {
    run("FileFolder5066");
}
void NoteCard5315() {
    run("NoteCard5315");
}
void ReturnAddress5167() {
    run("ReturnAddress5167");
}
void AudioCassette5198() {
    run("AudioCassette5198");
}

}  // namespace tv
