// Text helpers on QString, for the code that faces forms and controls.
#pragma once

#include <QString>
#include <QStringList>

bool ZK_SplitAtLastDelimiter(QString& text, QString& tail, const QString& delimiters, bool trim);
bool ZK_SplitAtFirstDelimiter(QString& text, QString& head, const QString& delimiter, bool trim);
int ZK_ReplaceAllText(QString& text, const QString& pattern, const QString& replacement);
void ZK_NormalizeLineEnds(QString& text);
void ZK_DecodeBackslashEscapes(QString& text);
// Appends the memo's lines to `out`, skipping empty lines and lines that begin with two backslashes.
void ZK_JoinMemoLines(QString& out, const QStringList& memoLines, const QString& separator);
// strftime of the current local time (C locale), with "%l" as the 12-hour hour without padding.
QString ZK_FormatCurrentTime(const QString& format);

// The controls' own trim: every character up to and including the space goes at both ends
// (QString::trimmed differs: it keeps control characters and removes Unicode spaces).
QString ZK_TrimText(const QString& text);
