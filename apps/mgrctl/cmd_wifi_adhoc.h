#pragma once
// mgrctl wifi adhoc / wifi restore: the ad-hoc connection dialog's "OK" from
// a shell, on the same documents as the dialog.

#include <string>

struct WifiAdhocOptions {
    std::string ssid;
    std::string target;        // the printer's address
    std::string host;          // the PC's address; empty: the printer's first three octets and .33
    bool wepKeyStdin = false;  // WEP with the key from standard input; else open
    bool json = false;
    double timeScale = 1.0;
};

// Joins the printer's ad-hoc network and pings it until it answers ("OK",
// exit 0) or gives up ("NG", exit 1).
int runWifiAdhoc(const WifiAdhocOptions& o);
// Brings the Wi-Fi back to the settings saved before the switch.
int runWifiRestore(const WifiAdhocOptions& o);
