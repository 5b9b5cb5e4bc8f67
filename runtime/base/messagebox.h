#pragma once
// The message box with bit-valued buttons, and the halt box.
//
// The box itself is a service behind a small interface so that widget-free
// code (warnings, CheckOpen, the conversions) can ask questions: the GUI
// installs the real dialog (runtime/ui), the CLI a console stand-in and the
// tests a scripted one (ScriptedMessages below).
#include <QList>
#include <QString>
#include <functional>

namespace tv {

enum Buttons : int {
    BUTTON_OK = 1,
    BUTTON_YES = 2,
    BUTTON_NO = 4,
    BUTTON_ABORT = 8,
    BUTTON_RETRY = 16,
    BUTTON_IGNORE = 32,
    BUTTON_CANCEL = 64,
    BUTTON_HELP = 128,
};

enum class Icon { None, Exclamation, Question, Stop, Information };

// "OK", "&Yes", "&No", "&Abort", "&Retry", "&Ignore", "Cancel", "&Help".
QString buttonLabel(int button);

struct MessageRequest {
    QString text;
    QString title;
    Icon icon = Icon::None;
    int buttons = BUTTON_OK;        // sum of Buttons
    int defaultButton = BUTTON_OK;  // one of them
};

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows the box modally; returns the pressed button's value, 0 when the
    // box was closed without one.
    virtual int show(const MessageRequest& request) = 0;
};

// The installed service; without one, a console stand-in that writes the box
// to stderr and answers with the default button.
MessageService* messageService();
void installMessageService(MessageService* service);  // nullptr restores the stand-in

int Message(const QString& text, const QString& title, Icon icon = Icon::None,
            int buttons = BUTTON_OK, int defaultButton = BUTTON_OK);

// A message service for tests and scripts: answers from a queue (the default
// button when the queue is empty) and keeps every request it was shown.
class ScriptedMessages : public MessageService {
public:
    ScriptedMessages();  // installs itself
    ~ScriptedMessages() override;  // restores the previous service
    int show(const MessageRequest& request) override;
    void answer(int button) { answers_.append(button); }
    QList<MessageRequest> shown;

private:
    QList<int> answers_;
    MessageService* previous_ = nullptr;
};

// The halt box: shows `text` titled "Halt" with the stop icon and OK, closes
// every open file (the closers registered below) and ends the process with
// status 0. Never returns.
[[noreturn]] void Halt(const QString& text);

// Open files register a closer so that Halt can close them.
using Closer = std::function<void()>;
int registerCloser(Closer closer);  // returns a handle
void unregisterCloser(int handle);
void closeAllFiles();

// Tests replace the final exit (for instance with a throw of their own);
// the replacement must not return either. nullptr restores std::exit(0).
void setHaltExit(std::function<void()> exitFn);

// The system exclamation sound; the GUI installs QApplication::beep.
void Beep();
void installBeep(std::function<void()> beep);

}  // namespace tv
