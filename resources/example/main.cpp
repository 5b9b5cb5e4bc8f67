// Builds the example collection from its source data:
//   trovella-example <coins.json> <output folder>
// writes <output folder>/Example.tvl and <output folder>/pictures/.
#include <QGuiApplication>
#include <cstdio>
#ifdef __linux__
#include <sched.h>
#endif

#include "resources/example/examplebuilder.h"

int main(int argc, char** argv) {
    // Drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef __linux__
    // Qt's raster engine hands large fills to a thread pool sized by the CPUs
    // this process may use; for a few dozen small pictures the hand-offs cost
    // more than they save (about 2.5 times the time on 16 CPUs), so the
    // generator keeps to one CPU.
    cpu_set_t one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof one, &one) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &one)) {
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
    }
#endif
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
