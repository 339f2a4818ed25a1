/*
 * Wraps the std::string IPv4 formatter and parser for Qt strings.
 */
#include "widgets/ip_text.h"

#include "net/ipv4_text.h"

QString ipText(quint32 address) {
    return QString::fromStdString(ipv4Text(address));
}

std::optional<quint32> parseIpText(QStringView text) {
    return parseIpv4(text.toString().toStdString());
}
