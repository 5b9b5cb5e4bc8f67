// The exchange-file reader on arbitrary bytes: it must end, never read out
// of bounds, and every record it gives must fit the collection layout.
#include <cstdint>
#include <cstdlib>

#include "data/record.h"
#include "exchange/csvconvert.h"
#include "exchange/csvformat.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    csv::MemorySource source(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Small reads put record, value and character boundaries between reads.
    csv::Reader reader(source, qint64(1 + size % 13));
    if (!reader.start()) std::abort();
    const kf::Layout& layout = collectionLayout();
    kf::Record line(layout), record(layout);
    size_t records = 0;
    while (reader.next(line)) {
        if (++records > size + 1) std::abort();  // more records than bytes
        csv::AssignRecord(line, record);
        for (int f = 0; f < layout.fields.size(); ++f) {
            const kf::FieldDecl& d = layout.fields[f];
            if (d.type == kf::FieldType::Text) {
                if (charCount(record.text(f)) > d.width) std::abort();
                if (record.text(f).endsWith(QLatin1Char(' '))) std::abort();
            } else if (d.type == kf::FieldType::Amount) {
                if (record.number(f) > kf::MaxAmountCents || record.number(f) < -kf::MaxAmountCents)
                    std::abort();
            }
        }
        // What is read is written back the same way.
        const QByteArray again = csv::formatLine(record);
        csv::MemorySource echo(again);
        csv::Reader back(echo, 4096);
        kf::Record reread(layout);
        if (!back.start() || !back.next(reread)) std::abort();
        if (!reread.sameValues(record)) std::abort();
    }
    if (errorCode() != NoRecErr) std::abort();
    return 0;
}
