#include "data/globals.h"

#include "runtime/base/fixedtext.h"

namespace tv {

kf::KeyedFile& CollectionFile() {
    static kf::KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
    return f;
}
kf::Record& Collection() {
    static kf::Record r(collectionLayout());
    return r;
}
kf::KeyedFile& ExchangeCollectionFile() {
    static kf::KeyedFile f(collectionLayout(), QStringLiteral("ExchangeCollectionFile"));
    return f;
}
kf::Record& ExchangeCollection() {
    static kf::Record r(collectionLayout());
    return r;
}

int labelWidth(int n) { return n == 10 ? 15 : 9; }

Queue<FieldQueueRow>& FieldQueue() {
    static Queue<FieldQueueRow> q([](const FieldQueueRow& a, const FieldQueueRow& b) {
        return compareText(a.Field, b.Field) < 0;
    });
    return q;
}

}  // namespace tv
