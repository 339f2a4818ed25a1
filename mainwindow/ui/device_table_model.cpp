/*
 * Presents DeviceTable to Qt views. shown_ counts the rows the views know of; the table's
 * row-added hook calls rowsAdded, which announces the rows between shown_ and the table's count.
 * Colouring asks the open-configuration list on every paint, so repaint only has to signal a
 * change.
 */
#include "mainwindow/ui/device_table_model.h"

#include <QBrush>

DeviceTableModel::DeviceTableModel(DeviceTable& table, const OpenConfigList& openConfigs,
                                   int minCellsForColour, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      openConfigs_(openConfigs),
      minCellsForColour_(minCellsForColour) {
    // Rows present before the hook is installed are shown without an insert notice.
    shown_ = table_.rowCount();
    table_.setRowAddedHook([this](int) { rowsAdded(); });
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.columnCount();
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    // Rows the table has but the views were not yet told of give no data.
    if (!index.isValid() || index.row() >= shown_) return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(table_.cell(index.row(), index.column()));
    if (role == Qt::ForegroundRole) {
        const int mac = table_.columnOf(ColumnField::MacAddress);
        // Colour needs a MAC column and a table as wide as the profile asks: a 6-column table
        // under a limit of 13 is never drawn blue.
        if (table_.columnCount() >= minCellsForColour_ && mac >= 0 &&
            openConfigs_.isOpen(table_.cell(index.row(), mac)))
            return QBrush(Qt::blue);
    }
    return {};
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    const auto names = table_.columnNames();
    if (section < 0 || section >= static_cast<int>(names.size())) return {};
    return QString::fromUtf8(
        names[static_cast<std::size_t>(section)].data(),
        static_cast<qsizetype>(names[static_cast<std::size_t>(section)].size()));
}

void DeviceTableModel::clear() {
    // The reset brackets the table clear so views drop every row at once.
    beginResetModel();
    table_.clear();
    shown_ = 0;
    endResetModel();
}

void DeviceTableModel::repaint() {
    // Covers the whole grid so each row's ForegroundRole is asked again.
    if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
}

void DeviceTableModel::rowsAdded() {
    const int rows = table_.rowCount();
    // E.g. shown_ 3 and 5 table rows announce rows 3..4; no growth announces nothing.
    if (rows <= shown_) return;
    beginInsertRows({}, shown_, rows - 1);
    shown_ = rows;
    endInsertRows();
}
