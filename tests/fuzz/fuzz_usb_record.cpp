// What a USB printer sends: the chunks of a record read in each program's
// style, the link answer, the read-back comparison and the debug dump. The
// input is cut into reads like datagrams.

#include <string>

#include "tests/fuzz/fuzz_harness.h"
#include "usb/usb_record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (RecordReadStyle style : {RecordReadStyle::SearchFirstPart, RecordReadStyle::DropNewPrefix,
                                  RecordReadStyle::Plain}) {
        RecordAssembler assembler(style);
        fuzz::Datagrams reads(data, size);
        while (auto read = reads.next()) {
            // A read never takes more than the assembler asks for.
            if (read->size() > assembler.nextReadSize()) read->resize(assembler.nextReadSize());
            const std::size_t before = assembler.fill();
            assembler.take(*read);
            fuzz::require(assembler.fill() <= 256 && assembler.fill() >= before);
            const LinkState link = classifyLinkAnswer(*read);
            fuzz::require(link != LinkState::Connected || read->size() >= 10);
            if (assembler.complete()) break;
        }
        const ModuleRecord& record = assembler.record();
        const ByteRange keys = keyBytes(record);
        fuzz::require(keys.begin <= keys.end && keys.end <= 256);
        const std::string dump = formatReadDump(record, "Thu Jan  1 00:00:00 1970\n", keys);
        fuzz::require(dump.size() > 256 * 16 && dump.ends_with("\nEND\n"));
        for (const RecordLayout& layout : recordLayouts(Deliverable::mgr)) {
            fuzz::require(!firstDifference(record, record, layout));
            ModuleRecord other{};
            (void)firstDifference(record, other, layout);
        }
    }
    return 0;
}
