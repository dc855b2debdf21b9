#include "RowSet.h"

#include <Error.h>

#include <strings.h>

namespace db {

RowSet::RowSet(std::unique_ptr<Source> source) : source_(std::move(source)) {
    atEnd_ = !source_->Next(row_);
}

bool RowSet::HasColumn(const std::string& column) const {
    if (!source_) return false;
    for (const auto& c : source_->Columns())
        if (strcasecmp(c.c_str(), column.c_str()) == 0) return true;
    return false;
}

std::optional<std::string> RowSet::Field(const std::string& column) const {
    if (!source_)
        throw platform::Error(3704, "Operation is not allowed when the object is closed.");
    if (atEnd_)
        throw platform::Error(3021, "Either BOF or EOF is True, or the current record has been "
                                    "deleted. Requested operation requires a current record.");
    const auto& cols = source_->Columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (strcasecmp(cols[i].c_str(), column.c_str()) == 0) return row_.at(i);
    throw platform::Error(3265, "Item cannot be found in the collection corresponding to the "
                                "requested name or ordinal: " +
                                    column);
}

void RowSet::MoveNext() {
    if (source_ && !atEnd_) atEnd_ = !source_->Next(row_);
}

} // namespace db
