# The Qt-free, libnl-free sources that the parsers of what devices send (and of the
# documents users keep) need, relative to the repository root; they link pugixml only.
# Shared by the clang fuzz build and the g++ replay build.
set(PRINTERMGR_FUZZ_TARGETS mgr kt41 qx41 lan lan_reply wifi_reply usb_record settings_form
    printer_answer tftp_answer adhoc_documents)
set(PRINTERMGR_PARSER_SOURCES
    shell/fixed_field.cpp
    net/ipv4_text.cpp
    net/hex_text.cpp
    net/decimal_text.cpp
    discovery/module_record.cpp
    discovery/discovery_protocol.cpp
    discovery/device_table.cpp
    lan/reply_frame.cpp
    lan/lan_settings.cpp
    lan/settings_check.cpp
    wifi/wifi_record.cpp
    wifi/settings_datagrams.cpp
    wifi/save_wait.cpp
    wifi/wifi_form.cpp
    usb/usb_record_reader.cpp
    usb/settings_form.cpp
    usb/settings_record.cpp
    printer/printer_answer.cpp
    printer/printer_commands.cpp
    printer/printer_tables.cpp
    printer/printer_settings.cpp
    webimage/tftp_packets.cpp
    wifi/adhoc_documents.cpp)
