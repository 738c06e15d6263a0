/*
 * A list model over plain records, each row a QVariantList whose field i answers to role
 * Qt::UserRole + i. data(), get() and field() map a role or role name to that field index;
 * set_row() replaces one row, signalling only on a real change, and set_rows() reconciles a whole
 * new list against the current one.
 */
#include "main/row_model.h"

#include <algorithm>

RowModel::RowModel(QList<QByteArray> role_names, QObject* parent)
    : QAbstractListModel(parent), role_names_(std::move(role_names)) {}

int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowModel::data(const QModelIndex& index, int role) const {
    // Role Qt::UserRole + 2 gives field 2; a role below Qt::UserRole gives a negative field and an
    // invalid value.
    const int field = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || field < 0 || field >= role_names_.size()) {
        return {};
    }
    // QList::value() returns an invalid QVariant when a row holds fewer fields than there are role
    // names.
    return rows_[static_cast<size_t>(index.row())].value(field);
}

QHash<int, QByteArray> RowModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < role_names_.size(); ++i) names.insert(Qt::UserRole + i, role_names_[i]);
    return names;
}

QVariantMap RowModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= count()) return map;
    for (int i = 0; i < role_names_.size(); ++i) {
        map.insert(QString::fromUtf8(role_names_[i]), rows_[static_cast<size_t>(row)].value(i));
    }
    return map;
}

QVariant RowModel::field(int row, const QByteArray& role) const {
    const auto column = role_names_.indexOf(role);
    if (row < 0 || row >= count() || column < 0) return {};
    return rows_[static_cast<size_t>(row)].value(column);
}

void RowModel::set_row(int row, QVariantList values) {
    if (row < 0 || row >= count()) return;
    auto& current = rows_[static_cast<size_t>(row)];
    // An equal row emits nothing, so views keep their delegates untouched.
    if (current == values) return;
    current = std::move(values);
    emit dataChanged(index(row), index(row));
}

void RowModel::set_rows(std::vector<QVariantList> rows) {
    const int old_count = count();
    const int new_count = static_cast<int>(rows.size());
    const int common = std::min(old_count, new_count);
    // With 5 old rows and 3 new ones, rows 3 and 4 are removed first, then rows 0 to 2 are
    // compared and updated one by one.
    if (new_count < old_count) {
        beginRemoveRows({}, new_count, old_count - 1);
        rows_.resize(static_cast<size_t>(new_count));
        endRemoveRows();
    }
    for (int row = 0; row < common; ++row) set_row(row, std::move(rows[static_cast<size_t>(row)]));
    if (new_count > old_count) {
        beginInsertRows({}, old_count, new_count - 1);
        for (int row = old_count; row < new_count; ++row) {
            rows_.push_back(std::move(rows[static_cast<size_t>(row)]));
        }
        endInsertRows();
    }
    // countChanged fires only when the size differs.
    if (new_count != old_count) emit countChanged();
}
