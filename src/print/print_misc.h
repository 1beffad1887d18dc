#pragma once
// Tree texts for the print-outs: column formats, the text of selected cells,
// the items below a labelled item.
//
// A column format is a text of fields, each ended by ";", whose column numbers
// are joined by "&": "0;" (column 0), "1&2;" (columns 1 and 2), "0;1&2;".
// A column number ends at "&", ";" or ">".

// Most columns one field of a format may list.
constexpr int MaxFormatColumns = 16;

// Occurrences of pattern in text, ignoring case; overlapping ones count.
int FindStringRepetitions(const char *text, const char *pattern);

// The column numbers of the format's (first) field into columns, one more than
// the number of "&" in the format (at most MaxFormatColumns). Returns 0.
int ReadFmtSpecInIntArr(const char *format, int *columns);

// The cells of a tree item in the columns of a one-field format, the non-empty
// ones joined by one blank. *length receives the room the text needs: 0 when
// all cells are empty, else their lengths plus the joining blanks and the
// end of the text (at least 2). text may be null to ask for the length
// only; otherwise it must hold *length characters. Returns 0 (a bad item
// gives the length 0 and an empty text).
int GetStringFromTreeCtrl(int panel, int control, int item, const char *format, char *text, int *length);

// The number of items from the first item labelled label to the last item,
// the labelled one included; -1 when no item carries the label.
int CountTreeEntries(int panel, int control, const char *label);

// 1 when an item after the one labelled label has a non-empty text in the
// column, else 0.
int CheckForValues(int panel, int control, int column, const char *label);

// The k-th field (from 0) of a format without its ";" into field (size
// bytes). 0; -1 when the format has fewer fields.
int ParseStringFmtSpec(const char *format, int k, char *field, int size);

// One integer per field of the format into values (at most maxValues); the
// number of fields.
int ConvertStrInIntArr(const char *format, int *values, int maxValues);

// The k-th field (from 1): -1 when the format has fewer fields; else the
// number of its columns, their numbers into columns when given (at most
// MaxFormatColumns).
int FindIntInFormString(const char *format, int k, int *columns);
