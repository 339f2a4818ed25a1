#pragma once
// Dotted IPv4 texts for the windows. Addresses are host-order 32-bit values
// with the first octet in the high byte, as the address fields hand them over.

#include <QString>
#include <QStringView>
#include <optional>

// "%u.%u.%u.%u", first octet first.
QString ipText(quint32 address);

// An address only when the text is exactly four decimal groups (1 to 3 digits)
// below 256, separated by dots: no spaces, signs or shortened forms.
std::optional<quint32> parseIpText(QStringView text);
