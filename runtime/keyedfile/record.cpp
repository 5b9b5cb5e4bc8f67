#include <algorithm>

#include "runtime/base/fixedtext.h"
#include "runtime/keyedfile/internal.h"

namespace tv::kf {

int Layout::fieldIndex(const QString& fieldName) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int Layout::keyIndex(const QString& keyName) const {
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].name.compare(keyName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Record::Record(const Layout& layout)
    : layout_(&layout),
      texts_(size_t(layout.fields.size())),
      numbers_(size_t(layout.fields.size()), 0) {}

void Record::setText(int field, const QString& value) {
    if (field < 0 || field >= layout_->fields.size()) return;
    const FieldDecl& f = layout_->fields[field];
    if (f.type != FieldType::Text) return;
    texts_[size_t(field)] = fitText(value, f.width);
}

bool numberFits(FieldType type, qint64 value) {
    switch (type) {
        case FieldType::Amount:
            return value >= -MaxAmountCents && value <= MaxAmountCents;
        case FieldType::Byte:
            return value >= 0 && value <= 255;
        case FieldType::Long:
            return value >= INT32_MIN && value <= INT32_MAX;
        case FieldType::Text:
            return false;
    }
    return false;
}

bool Record::setNumber(int field, qint64 value) {
    if (field < 0 || field >= layout_->fields.size()) return false;
    if (!numberFits(layout_->fields[field].type, value)) return false;
    numbers_[size_t(field)] = value;
    return true;
}

QVariant Record::value(int field) const {
    if (field < 0 || field >= layout_->fields.size()) return {};
    if (layout_->fields[field].type == FieldType::Text) return texts_[size_t(field)];
    return QVariant::fromValue<qint64>(numbers_[size_t(field)]);
}

bool Record::setValue(int field, const QVariant& value) {
    if (field < 0 || field >= layout_->fields.size()) return false;
    if (layout_->fields[field].type == FieldType::Text) {
        setText(field, value.toString());
        return true;
    }
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && setNumber(field, n);
}

bool Record::isBlank(int field) const {
    if (field < 0 || field >= layout_->fields.size()) return true;
    if (layout_->fields[field].type == FieldType::Text) return tv::isBlank(texts_[size_t(field)]);
    return numbers_[size_t(field)] == 0;
}

void Record::clear() {
    for (QString& t : texts_) t.clear();
    std::fill(numbers_.begin(), numbers_.end(), 0);
}

bool Record::sameValues(const Record& other) const {
    if (texts_.size() != other.texts_.size()) return false;
    for (size_t i = 0; i < texts_.size(); ++i)
        if (texts_[i] != other.texts_[i] || numbers_[i] != other.numbers_[i]) return false;
    return true;
}

}  // namespace tv::kf
