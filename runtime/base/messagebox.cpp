#include "runtime/base/messagebox.h"

#include <QMap>
#include <cstdio>
#include <cstdlib>

namespace tv {
namespace {

class ConsoleMessages : public MessageService {
public:
    int show(const MessageRequest& r) override {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(r.title), qPrintable(r.text));
        return r.defaultButton;
    }
};

ConsoleMessages& consoleMessages() {
    static ConsoleMessages c;
    return c;
}
MessageService*& installed() {
    static MessageService* s = nullptr;
    return s;
}
QMap<int, Closer>& closers() {
    static QMap<int, Closer> m;
    return m;
}
std::function<void()>& haltExit() {
    static std::function<void()> f;
    return f;
}
std::function<void()>& beepFn() {
    static std::function<void()> f;
    return f;
}

}  // namespace

QString buttonLabel(int button) {
    switch (button) {
        case BUTTON_OK: return QStringLiteral("OK");
        case BUTTON_YES: return QStringLiteral("&Yes");
        case BUTTON_NO: return QStringLiteral("&No");
        case BUTTON_ABORT: return QStringLiteral("&Abort");
        case BUTTON_RETRY: return QStringLiteral("&Retry");
        case BUTTON_IGNORE: return QStringLiteral("&Ignore");
        case BUTTON_CANCEL: return QStringLiteral("Cancel");
        case BUTTON_HELP: return QStringLiteral("&Help");
        default: return {};
    }
}

MessageService* messageService() {
    return installed() ? installed() : &consoleMessages();
}

void installMessageService(MessageService* service) { installed() = service; }

int Message(const QString& text, const QString& title, Icon icon, int buttons,
            int defaultButton) {
    return messageService()->show(MessageRequest{text, title, icon, buttons, defaultButton});
}

ScriptedMessages::ScriptedMessages() : previous_(installed()) { installMessageService(this); }

ScriptedMessages::~ScriptedMessages() {
    if (installed() == this) installMessageService(previous_);
}

int ScriptedMessages::show(const MessageRequest& request) {
    shown.append(request);
    if (!answers_.isEmpty()) return answers_.takeFirst();
    return request.defaultButton;
}

void Halt(const QString& text) {
    Message(text, QStringLiteral("Halt"), Icon::Stop, BUTTON_OK, BUTTON_OK);
    closeAllFiles();
    if (haltExit()) haltExit()();
    std::exit(0);
}

int registerCloser(Closer closer) {
    static int next = 0;
    closers().insert(++next, std::move(closer));
    return next;
}

void unregisterCloser(int handle) { closers().remove(handle); }

void closeAllFiles() {
    const auto all = closers();  // closers unregister themselves
    for (const auto& c : all) c();
}

void setHaltExit(std::function<void()> exitFn) { haltExit() = std::move(exitFn); }

void Beep() {
    if (beepFn()) beepFn()();
}

void installBeep(std::function<void()> beep) { beepFn() = std::move(beep); }

}  // namespace tv
