#pragma once
// mgrctl wifi scan: the Wi-Fi networks this PC sees, through NetworkManager,
// as the configuration windows' "Wifi Scan" lists them.

struct WifiScanOptions {
    bool json = false;
    double timeScale = 1.0;  // stretches the wait for the scan to complete
};

// Exit code 0 with at least one network listed; 1 otherwise, with the reason
// on stderr.
int runWifiScan(const WifiScanOptions& o);
