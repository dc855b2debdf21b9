/*
 * Steps through a source's rows: the constructor and MoveNext() fetch into row_, and Field() looks
 * a value up there by column name.
 */
#include "RowSet.h"

#include <Error.h>

#include <algorithm>
#include <cctype>

namespace db {
namespace {

bool SameName(const std::string& a, const std::string& b) {
    // Names of different length compare unequal; unsigned char keeps std::tolower defined for
    // bytes above 127.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

RowSet::RowSet(std::unique_ptr<Source> source) : source_(std::move(source)) {
    // The source must not be null. Fetching the first row here makes AtEnd() right before any
    // MoveNext().
    atEnd_ = !source_->Next(row_);
}

std::optional<std::string> RowSet::Field(const std::string& column) const {
    // Tested before atEnd_, which is also true in a default-constructed set, so a closed set gets
    // its own error.
    if (!source_)
        throw platform::Error(platform::errnum::ObjectClosed,
                              "Operation is not allowed when the object is closed.");
    if (atEnd_)
        throw platform::Error(platform::errnum::NoCurrentRecord,
                              "Either BOF or EOF is True, or the current record has been "
                              "deleted. Requested operation requires a current record.");
    const auto& cols = source_->Columns();
    // Of columns whose names match, the first wins.
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (SameName(cols[i], column)) return row_.at(i);
    throw platform::Error(platform::errnum::NoSuchColumn,
                          "Item cannot be found in the collection corresponding to the "
                          "requested name or ordinal: " +
                              column);
}

void RowSet::MoveNext() {
    if (source_ && !atEnd_) atEnd_ = !source_->Next(row_);
}

} // namespace db
