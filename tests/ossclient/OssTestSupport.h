#pragma once

// Small C++ helpers over the C library for the tests: a pool that dies with its scope, strings,
// tables and a log writer that keeps the lines.
extern "C" {
#include "ossclient/aos_log.h"
#include "ossclient/aos_util.h"
}

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

class ScopedPool {
public:
    ScopedPool() { apr_pool_create(&pool, nullptr); }
    ~ScopedPool() { apr_pool_destroy(pool); }
    ScopedPool(const ScopedPool &) = delete;
    ScopedPool &operator=(const ScopedPool &) = delete;
    aos_pool_t *get() const { return pool; }

private:
    aos_pool_t *pool = nullptr;
};

using Pairs = QList<QPair<QByteArray, QByteArray>>;

inline aos_table_t *makeTable(aos_pool_t *pool, const Pairs &pairs)
{
    aos_table_t *table = apr_table_make(pool, 4);
    for (const auto &pair : pairs)
        apr_table_add(table, pair.first.constData(), pair.second.constData());
    return table;
}

inline aos_string_t poolString(aos_pool_t *pool, const QByteArray &text)
{
    aos_string_t s;
    aos_str_set(&s, apr_pstrdup(pool, text.constData()));
    return s;
}

inline QByteArray bytes(const aos_string_t &s) { return s.data ? QByteArray(s.data, s.len) : QByteArray(); }

// Collects the library's log lines while alive; the writer goes back to standard error after.
class LogCapture {
public:
    LogCapture() { aos_log_set_writer(&LogCapture::write, this); }
    ~LogCapture() { aos_log_set_writer(nullptr, nullptr); }
    QString text()
    {
        QMutexLocker lock(&mutex);
        return collected;
    }

private:
    static void write(const char *line, int len, void *payload)
    {
        auto *self = static_cast<LogCapture *>(payload);
        QMutexLocker lock(&self->mutex);
        self->collected += QString::fromUtf8(line, len);
    }
    QMutex mutex;
    QString collected;
};
