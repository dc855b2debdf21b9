// Fuzz target for the result-line parser: any line either gives nothing or a result whose
// fields keep their promises.
#include <Numbers.h>
#include <ResultLine.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto parsed = importing::ParseLine(line);
    Check(parsed.result.has_value() == (parsed.reason == importing::SkipReason::None));
    if (!parsed.result) return 0;
    const importing::ResultLine& r = *parsed.result;
    Check(r.labNumber.size() == 8);
    Check(r.bath.size() == 1 && AllDigits(r.bath));
    Check(r.tube.size() == 1 && AllDigits(r.tube));
    Check(r.duration.size() <= 7 && platform::IsNumericText(r.duration));
    Check(platform::IsNumericText(r.value));
    Check(r.value.size() <= 10);
    // A value of 100 or more is sent as a bare integer.
    if (r.value.find('.') == std::string::npos && r.value[0] != '-' && r.value[0] != '+' &&
        r.value.size() >= 3 && r.value[0] != '0')
        Check(AllDigits(r.value));
    return 0;
}
