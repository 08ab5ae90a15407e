#pragma once

#include <QString>
#include <string>

#include "core/session_table.h"
#include "core/session_view.h"

namespace tessary::app {

// The sessions `rows` of `table` in the command's --iso form, UTF-8: the
// header "date,start,address,duration_s,end", then a line a session with
// its date as YYYY-MM-DD, the start as hh:mm:ss, the address (empty for no
// address line), the duration in whole seconds and "completed", "aborted"
// or nothing. A row not of the usual form keeps a cell that does not read
// as it is. Throws std::bad_alloc.
std::string IsoCsv(const tessary::CompactTable& table, const tessary::ViewRows& rows);
// IsoCsv written to `path`; throws tessary::Error when it cannot be.
void SaveIsoCsv(const tessary::CompactTable& table, const tessary::ViewRows& rows,
                const QString& path);

// The sessions `rows` as the grid shows them, for the clipboard: the header
// row, then a line a session, cells joined by tabs (a tab or line break in
// a cell becomes a blank).
QString RowsAsText(const tessary::CompactTable& table, const tessary::ViewRows& rows);

}  // namespace tessary::app
