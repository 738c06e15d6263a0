#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

// A list model whose rows are plain records: one QVariant per field, fields named
// by the roles given at construction. Views follow row changes in place: a
// replaced row that equals the old one changes nothing, a changed row updates its
// delegate, and only the rows beyond the common length are inserted or removed.
class RowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    explicit RowModel(QList<QByteArray> role_names, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }

    // The row as an object of its fields ({} outside the model), for QML code
    // that needs a row without a delegate.
    Q_INVOKABLE QVariantMap get(int row) const;
    // One field of a row (an invalid value outside the model).
    Q_INVOKABLE QVariant field(int row, const QByteArray& role) const;

    const std::vector<QVariantList>& rows() const { return rows_; }
    void set_rows(std::vector<QVariantList> rows);
    void set_row(int row, QVariantList values);

  signals:
    void countChanged();

  private:
    QList<QByteArray> role_names_;
    std::vector<QVariantList> rows_;
};
