#!/usr/bin/env python3
"""Writes the seed inputs of the discovery fuzz targets next to this script.

Wi-Fi targets take a sequence of datagrams, each behind a two-byte
little-endian length; the LAN target takes one datagram as it is.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# (offset, read length) per field, as the modules lay the record out.
OLD = dict(ModelName=(0, 16), DeviceName=(24, 16), MacAddress=(40, 18), IPAddress=(58, 16),
           TcpPort=(74, 6), UdpPort=(84, 6), IPMode=(94, 8), WifiMode=(102, 6),
           AuthMode=(108, 8), EncryType=(116, 6), SSID=(122, 32), Key=(156, 26),
           WPAPSK=(184, 64), ModuleVersion=(251, 5))
NEW = dict(ModelName=(0, 16), DeviceName=(16, 16), MacAddress=(32, 18), IPAddress=(50, 16),
           TcpPort=(66, 6), UdpPort=(72, 6), IPMode=(78, 8), WifiMode=(86, 6),
           AuthMode=(92, 8), EncryType=(100, 6), SSID=(106, 32), WPAPSK=(140, 64),
           SubnetMask=(206, 15), Gateway=(222, 15), WirelessMode=(238, 1),
           AutoDisconnect=(250, 1), ModuleVersion=(251, 5))
LANPRT = dict(ModelName=(0, 16), DeviceName=(24, 16), MacAddress=(40, 18),
              IPAddress=(58, 16), UsingPing=(104, 1), SubnetMask=(110, 15),
              Gateway=(126, 15), AutoDisconnect=(240, 1), ModuleVersion=(251, 5))
QX41 = dict(ModelName=(0, 24), DeviceName=(24, 16), MacAddress=(40, 18), IPAddress=(58, 16),
            TcpPort=(74, 10), UdpPort=(84, 10), IPMode=(94, 8), WifiMode=(102, 6),
            AuthMode=(108, 8), EncryType=(116, 6), SSID=(122, 34), Key=(156, 28),
            WPAPSK=(184, 72))


def record(layout, **fields):
    r = bytearray(256)
    for name, value in fields.items():
        off, length = layout[name]
        data = value.encode() if isinstance(value, str) else bytes(value)
        r[off:off + min(length, len(data))] = data[:length]
    return bytes(r)


def common(mac, model):
    return dict(ModelName=model, DeviceName="Counter 1", MacAddress=mac, IPAddress="10.0.0.7",
                TcpPort="9100", UdpPort="5000", IPMode="DHCP", WifiMode="Infra",
                AuthMode="WPA2PSK", EncryType="AES", SSID="shop-net")


def framed(rec):
    return bytes([0x05, 0x01, 0, 0, 0]) + rec


def version_answer(v):
    return bytes([0x06, 0, 0, 0, 0, v])


def seq(*datagrams):
    return b"".join(struct.pack("<H", len(d)) + d for d in datagrams)


new_rec = record(NEW, WPAPSK="secret-passphrase", SubnetMask="255.255.255.0",
                 Gateway="10.0.0.1", WirelessMode=b"\x01", AutoDisconnect="A",
                 ModuleVersion="1.4.0", **common("00:11:22:33:44:01", "KT_WIFI_PRINTER"))
old_rec = record(OLD, Key="0123456789", ModuleVersion="1.2",
                 **common("00:11:22:33:44:02", "QX_WIFI_IFBOARD"))
lanprt_rec = record(LANPRT, ModelName="LanPRT-Z2", MacAddress="00:11:22:33:44:03",
                    UsingPing=b"\x01", SubnetMask="255.255.0.0", ModuleVersion="2.1")
wifiprt_rec = record(NEW, ModuleVersion="1.3", **common("00:11:22:33:44:04", "WiFiPRT"))
qx41_rec = record(QX41, Key="abcdefghij", WPAPSK="p" * 72,
                  **common("00:11:22:33:44:05", "RV_WIFI_PRINTER"))

LAN_FULL = bytes([0xAA,
                  0x01, 0x06, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,
                  0x02, 0x02, 0x10, 0x20,
                  0x03, 0x04, 1, 2, 3, 4,
                  0x04, 0x04, 5, 6, 7, 8,
                  0x06, 0x00,
                  0x08, 0x01, 0x01,
                  0x09, 0x01, 0x33,
                  0x0A, 0x02, 0x0A, 0x42,
                  0x0B, 0x01, 0x01,
                  0x07, 0x05]) + b"QX-41" + b"\x55"

SEEDS = {
    "mgr": {
        "version_then_framed": seq(version_answer(7), framed(new_rec)),
        "framed_alone": seq(framed(new_rec)),
        "old_format": seq(old_rec),
        "lanprt_then_wifiprt": seq(lanprt_rec, framed(wifiprt_rec)),
        "same_device_twice": seq(framed(new_rec), new_rec[:120]),
    },
    "kt41": {
        "version_then_framed": seq(version_answer(7), framed(new_rec)),
        "other_then_old": seq(b"\x01", old_rec),
        "version0_then_framed": seq(version_answer(0), framed(record(NEW, ModuleVersion="1.3",
                                    **common("00:11:22:33:44:06", "QX5300 WI-FI")))),
    },
    "qx41": {
        "full_record": seq(qx41_rec),
        "shortest_accepted": seq(qx41_rec[:75]),
        "two_devices": seq(qx41_rec, old_rec),
    },
    # Settings records as the settings windows read them (no framing).
    "settings_form": {
        "new_layout": new_rec,
        "old_layout": old_rec,
        "lanprt": lanprt_rec,
        "wifiprt": wifiprt_rec,
        "qx41": qx41_rec,
    },
    # Printer answers to the settings read, one per query in the read's order.
    "printer_answer": {
        "full_read": seq(*[b"_" + t + b"\0" for t in (
            b"5", b"0", b"255", b"96", b"3", b"KT410", b"V1.02", b"1234", b"567", b"7", b"Thai",
            b"ROM-A", b"17", b"15", b"2", b"1", b"249")]),
        "zero_filled": seq(b"_5\0\0\0", b"\0" * 5, b"_" + b"K" * 63),
        "garbled": seq(b"x5\0", b"_300\0", b"_-1\0", b"_99999999999999999999\0", b"_", b""),
    },
    # A block number (two bytes, big-endian), then a module's answer to it.
    "tftp_answer": {
        "request_acknowledged": b"\x00\x00" + b"\x00\x04\x00\x00",
        "block_acknowledged": b"\x01\x02" + b"\x00\x04\x01\x02",
        "previous_block": b"\x00\x02" + b"\x00\x04\x00\x01",
        "option_acknowledgement": b"\x00\x00" + b"\x00\x06tsize\x0064640\x00",
        "error": b"\x00\x00" + b"\x00\x05\x00\x02Access violation\x00",
        "long_datagram": b"\x00\x01" + b"\x00\x04\x00\x01" + b"C:\\web\\" * 20,
    },
    "lan": {
        "full_reply": LAN_FULL,
        "name_only": bytes([0xAA, 0x07, 0x03]) + b"ABC\x55",
        "unknown_tag": bytes([0xAA, 0x0C, 0x00, 0x55]),
    },
}

for target, seeds in SEEDS.items():
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(HERE, target, name), "wb") as f:
            f.write(data)
