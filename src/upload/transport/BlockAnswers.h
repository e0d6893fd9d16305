#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The block transport's answers to "mkblk" and "mkfile" with status 200, read apart from the
// requests so they can be checked without a network.
namespace BlockAnswers {

// The context the service gives a confirmed block; nothing when the answer carries no text "ctx".
std::optional<QString> blockContext(const QByteArray &body);

enum class MadeFile {
    Made,      // the file is put together
    DataZero,  // the answer's inner "data" is 0: the service lost the blocks, upload again
    Failed,    // no "hash": not an answer to the request
};

// "response" holds a JSON text of its own whose "data" is read as a number (missing or not a number: 0).
MadeFile madeFile(const QByteArray &body);

} // namespace BlockAnswers
