#pragma once
// The window the user works in: the device table filled by searches, the
// message list, and the actions on the selected device (a function tree in
// the three managers, buttons in mgr). It owns what the device list shares:
// the table with its raw records, the host interfaces, the route and ARP
// helpers and the list of devices whose configuration window is open.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "discovery/broadcast_search.h"
#include "discovery/device_table.h"
#include "discovery/discovery_protocol.h"
#include "mainwindow/main_window_profile.h"
#include "mainwindow/open_config_list.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "shell/deliverable.h"
#include "shell/program_context.h"

namespace Ui {
class MainWindow;
}
class QTreeWidgetItem;
class DeviceTableModel;
class StandardProgressWindow;
class SearchByIpDialog;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // `program` outlives the window.
    explicit MainWindow(ProgramContext& program, QWidget* parent = nullptr);
    ~MainWindow() override;

    Deliverable program() const { return program_; }
    ProgramContext& context() const { return context_; }
    // The search progress window and the search dialog, created after this
    // window in the program's window order.
    void setSearchWindows(StandardProgressWindow* searchProgress,
                          SearchByIpDialog* searchByIpDialog);

    // mgr: what the model selector hands over.
    void setCrossNetMode(int mode) { crossNetMode_ = mode; }
    int crossNetMode() const { return crossNetMode_; }
    void setSelectedModel(const QString& model) { selectedModel_ = model; }
    QString selectedModel() const { return selectedModel_; }
    // Set by a settings window that wrote settings: the next activation offers
    // a new broadcast search.
    void setAskRebroadcast(bool ask) { askRebroadcast_ = ask; }
    // Called when the window closes (mgr closes its hidden selector with it).
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    // Asked on every click in the function tree: true while the ad-hoc dialog
    // has switched the PC's network, and the host addresses are read again
    // before the item runs.
    void setNetworkChangedQuery(std::function<bool()> query) {
        networkChangedQuery_ = std::move(query);
    }

    void startSearch(bool broadcast, const QString& target);
    void searchByIp();
    bool networkReady() const { return networkReady_; }
    bool searchRunning() const { return searchRunning_; }
    // Whether the broadcast search that follows the opening is still to come.
    bool searchStartPending() const { return searchStartTimer_.isActive(); }

    void appendMessage(const QString& line);
    // The shared dialogs and progress windows are top-level windows of their
    // own: they open over this one.
    void centreOverThis(QWidget& dialog) const;

    // The open-configuration list; every change repaints the table.
    bool markOpen(const std::string& mac);
    void markClosed(const std::string& mac);
    bool isOpen(const std::string& mac) const { return openConfigs_.isOpen(mac); }

    const DeviceTable& deviceTable() const { return table_; }
    int selectedRow() const;
    const HostAddressTable& hostIp() const { return hostIp_; }
    NetRoutes& routes() { return routes_; }

    // Scaled waits for tests.
    void setSearchTiming(DiscoveryTiming timing) { searchTiming_ = timing; }

  signals:
    // The start-up step after the first showing has run, whether the network
    // came up (the automatic search then pending) or not.
    void startupDone();
    void searchFinished(int rows);
    // Hooks for the device actions that other windows carry out.
    void openDeviceRequested(int row);
    void upgradeRequested(int row);
    void rebootRequested(int row);
    void usbSettingsRequested();
    void adhocRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void startNetwork();
    // Host_IP from the system again; false after the failure's memo line.
    bool rebuildHostAddresses();
    void buildTree();
    void removeTreeItem(std::string_view text);
    void runTreeItem(QTreeWidgetItem* item);
    void updateChangeSettingsButton();
    void openSelectedDevice();
    // Upgrade and reboot need a selected device without an open configuration window.
    int deviceForAction();

    ProgramContext& context_;
    Deliverable program_;
    const MainWindowProfile& profile_;
    std::unique_ptr<Ui::MainWindow> ui_;
    StandardProgressWindow* searchProgress_ = nullptr;
    SearchByIpDialog* searchByIpDialog_ = nullptr;

    DeviceTable table_;
    OpenConfigList openConfigs_;
    DeviceTableModel* model_;  // owned by this window (Qt parent)
    ReplyClassifier replies_;  // mgr keeps its protocol state across searches
    HostAddressTable hostIp_;
    NetRoutes routes_;
    QTimer searchStartTimer_;
    QTreeWidgetItem* treeRoot_ = nullptr;

    bool started_ = false;
    bool networkReady_ = false;
    bool searchRunning_ = false;
    bool askRebroadcast_ = false;
    int crossNetMode_ = 0;
    QString selectedModel_;
    DiscoveryTiming searchTiming_;
    std::function<void()> onClosed_;
    std::function<bool()> networkChangedQuery_;
};
