#pragma once
// The real message box behind tv::MessageService (runtime/base/messagebox.h):
// a QMessageBox with the bit-valued buttons and their labels, the system
// icon of the request and its default button. Pressing a button returns its
// value; closing the box (its close button, Escape) returns 0.
#include "runtime/base/messagebox.h"

namespace tv {

class QtMessages : public MessageService {
  public:
    int show(const MessageRequest& request) override;
};

// Installs the services the windowed program stands on: the message box above
// as tv::messageService() and QApplication::beep as tv::Beep().
void installUiServices();

}  // namespace tv
