// Builds the example collection from its source data:
//   trovella-example <coins.json> <output folder>
// writes <output folder>/Example.tvl and <output folder>/pictures/.
#include <QGuiApplication>
#include <cstdio>

#include "resources/example/examplebuilder.h"

int main(int argc, char** argv) {
    // Drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: trovella-example <coins.json> <output folder>\n");
        return 2;
    }
    QString error;
    if (!tv::example::buildExample(args[1], args[2], &error)) {
        std::fprintf(stderr, "trovella-example: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
