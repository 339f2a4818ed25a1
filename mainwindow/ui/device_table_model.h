#pragma once
// The device table as the list view shows it: the Qt face of DeviceTable. Rows
// added by the search (on the GUI thread) appear at once; rows whose device has
// its configuration window open are drawn in blue.

#include <QAbstractTableModel>

#include "discovery/device_table.h"
#include "mainwindow/open_config_list.h"

class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    DeviceTableModel(DeviceTable& table, const OpenConfigList& openConfigs, int minCellsForColour,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Empties the table (a search starts from nothing).
    void clear();
    // Repaints every row (an entry of the open-configuration list changed).
    void repaint();

  private:
    void rowsAdded();

    DeviceTable& table_;
    const OpenConfigList& openConfigs_;
    int minCellsForColour_;
    int shown_ = 0;
};
