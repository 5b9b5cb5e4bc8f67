#pragma once
// The print preview: shows the page images of a finished report run, as a
// grid of whole pages or one zoomed page, and reports the user's choice in
// GlobalResponse (RequestCompleted when Print was chosen, RequestCancelled
// otherwise). The list is only read.
#include <QStringList>

class QWidget;

namespace tv {

void ReportPreview(QStringList& PrintPreviewQueue, QWidget* parent = nullptr);

}  // namespace tv
