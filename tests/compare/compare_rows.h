#pragma once
// The compare tree as the user reads it: one row per item, its label, the
// source and destination cells and whether the row is marked red.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "compare/comparepanel_main.h"
#include "compare/comparepanel_subs.h"
#include "platform/ui/uimodel.h"

namespace comparetest {

struct Row {
    std::string label, source, dest;
    bool red;
    bool operator==(const Row &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << "{" << r.label << "|" << r.source << "|" << r.dest << (r.red ? "|red" : "") << "}";
}

inline std::vector<Row> CompareRows()
{
    std::vector<Row> rows;
    for (const ui::ItemSnapshot &item : ui::Items(cmp_panel, CMP_TREE).items) {
        const ui::LabelParts label = ui::SplitColourEscape(item.label);
        Row r{label.text, "", "", false};
        if (item.cells.size() > 0)
            r.source = item.cells[0].text;
        if (item.cells.size() > 1)
            r.dest = item.cells[1].text;
        // A row is red only when all three cells are.
        r.red = label.colour == CompareDiffColour;
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(r.red, c < item.cells.size() && item.cells[c].textColour == CompareDiffColour) << label.text;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace comparetest
