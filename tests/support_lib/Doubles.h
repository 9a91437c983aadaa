/*
 * Hand-written doubles for the service interfaces the tests use. RecordingDataSession appends one
 * text entry per call to its log, including the command timeout set on its embedded connection, so
 * tests can compare the exact order of calls; it serves queued recordset results in call order.
 * ScriptedUtilities keeps the real utilities but replaces error reporting with a queue of answers.
 * FakeWorkstation returns fixed names and can write into the same log as the session, while
 * RecordingMessages and RecordingReportEngine collect messages and engine calls instead of acting
 * on them.
 */
#pragma once

// Service doubles shared by the tests: they record calls where the order of calls is the behaviour.

#include "Services.h"

#include <QStringList>

#include <functional>

namespace octest {

// A data session that records every call and opens on demand.
class RecordingDataSession : public oc::DataSession {
public:
    // setCommandTimeout writes through log, so log has to be set before the first call; the
    // session's constructor points it at the session's own log.
    struct FakeConnection : oc::Connection {
        QStringList* log = nullptr;
        int timeout = 0;
        void setCommandTimeout(int seconds) override {
            timeout = seconds;
            *log << QStringLiteral("CommandTimeout=%1").arg(seconds);
        }
        int commandTimeout() const override { return timeout; }
    };

    QStringList log;
    bool open = false;
    bool opensOnOpen = true; // Open() succeeds
    QString server, database, user, password;
    QString connectionString = QStringLiteral("Driver=Test");
    FakeConnection conn;
    // Rows served by OpenRecordset: keyed by nothing, one result per call in order.
    QList<std::function<void(oc::Recordset&)>> results;
    // Each OpenRecordset call appends its query text together with its bind values, in call order.
    QList<QPair<QString, QVariantList>> queries;
    // By default every column exists; tests replace this to simulate a missing column.
    std::function<bool(const QString&, const QString&)> columnExists = [](const QString&, const QString&) {
        return true;
    };

    // conn.log points into this object, so a copy of the session would still have its connection
    // writing to the original's log.
    RecordingDataSession() { conn.log = &log; }

    bool IsOpen() override {
        log << QStringLiteral("IsOpen");
        return open;
    }
    oc::Connection& connection() override { return conn; }
    void setServerName(const QString& n) override {
        server = n;
        log << QStringLiteral("ServerName=") + n;
    }
    QString ServerName() override { return server; }
    void setDatabaseName(const QString& n) override {
        database = n;
        log << QStringLiteral("DatabaseName=") + n;
    }
    QString DatabaseName() override { return database; }
    void setUserName(const QString& n) override {
        user = n;
        log << QStringLiteral("UserName=") + n;
    }
    QString UserName() override { return user; }
    void setPassword(const QString& p) override {
        password = p;
        log << QStringLiteral("Password=") + p;
    }
    QString Password() override { return password; }
    QString ConnectionString() override { return connectionString; }
    // Open records its arguments and is then open only if opensOnOpen is set, which lets a test
    // simulate a failed connection.
    void Open(bool serverNotGiven, int mode, const QString& extra) override {
        log << QStringLiteral("Open(%1,%2,'%3')").arg(serverNotGiven ? "true" : "false").arg(mode).arg(extra);
        open = opensOnOpen;
    }
    // LookupValue never reads stored data: it logs the table, key, result column and key column,
    // and returns the given default.
    QVariant LookupValue(const QString& table, const QVariant& key, const QString& result,
                         const QString& keyColumn, const QVariant&, const QString& def) override {
        log << QStringLiteral("LookupValue(%1,%2,%3,%4)").arg(table, key.toString(), result, keyColumn);
        return def;
    }
    void CloseRecordset(oc::Recordset& rs) override {
        log << QStringLiteral("CloseRecordset");
        rs.Close();
    }
    void OpenRecordset(const QString& query, oc::Recordset& rs, const QVariantList& binds, int, int,
                       int) override {
        log << QStringLiteral("OpenRecordset");
        queries << qMakePair(query, binds);
        // With no queued result, a query opens an empty in-memory recordset with no columns and no
        // rows; otherwise the oldest queued filler is removed and applied, so the Nth query gets
        // the Nth entry.
        if (results.isEmpty())
            rs.open(std::make_unique<oc::MemoryRecordSource>(QStringList{}, QList<QVariantList>{}));
        else
            results.takeFirst()(rs);
    }
    bool ColumnExists(const QString& table, const QString& column) override {
        log << QStringLiteral("ColumnExists(%1,%2)").arg(table, column);
        return columnExists(table, column);
    }
};

// Real utilities with a scripted ReportError: answers are taken in order (the last one repeats).
class ScriptedUtilities : public oc::UtilitiesImpl {
public:
    // The single answer 3 makes every report answer 3; with {1, 3}, the first report gets 1 and
    // every later one gets 3.
    QList<short> answers{3};
    QStringList reports; // "number|context"
    short ReportError(const oc::ServiceError& error, const QVariant& context) override {
        reports << QStringLiteral("%1|%2").arg(error.number()).arg(context.toString());
        // While more than one answer remains, the front one is consumed; the last one is returned
        // without removing it, so it repeats.
        return answers.size() > 1 ? answers.takeFirst() : answers.first();
    }
};

// Fixed workstation names.
class FakeWorkstation : public oc::Workstation {
public:
    QString primary = QStringLiteral("puesto1");
    QString secondary = QStringLiteral("compras");
    // When log is null nothing is recorded; pointing it at a session's log puts the name queries
    // in order among the data calls.
    QStringList* log = nullptr;
    QString PrimaryName() override {
        if (log)
            *log << QStringLiteral("PrimaryName");
        return primary;
    }
    QString SecondaryName() override {
        if (log)
            *log << QStringLiteral("SecondaryName");
        return secondary;
    }
    void StyleForm(QObject*) override {}
};

// Keeps every message instead of showing it.
class RecordingMessages : public oc::UserMessages {
public:
    QStringList shown; // "title|text"
    // icons runs parallel to shown, so index i of each describes the same message.
    QList<Icon> icons; // one per message shown
    bool isInteractive = false;
    void showMessage(const QString& title, const QString& text, Icon icon) override {
        shown << title + QLatin1Char('|') + text;
        icons << icon;
    }
    // askAboutError always answers 3, and interactive is false unless a test sets isInteractive.
    short askAboutError(const oc::ServiceError&, const QString&) override { return 3; }
    bool interactive() const override { return isInteractive; }
};

// Records the engine calls in order.
class RecordingReportEngine : public oc::ReportEngine {
public:
    QStringList log;
    QString folder;
    void SetDestination(qint32 d) override { log << QStringLiteral("SetDestination(%1)").arg(d); }
    // The fixed destinations 0 and 1 let the log show whether a run went to the printer or the
    // screen.
    qint32 PrinterDestination() override {
        log << QStringLiteral("PrinterDestination");
        return 0;
    }
    qint32 ScreenDestination() override {
        log << QStringLiteral("ScreenDestination");
        return 1;
    }
    void setApplicationFolder(const QString& f) override {
        folder = f;
        log << QStringLiteral("ApplicationFolder=") + f;
    }
    QString ApplicationFolder() override { return folder; }
    void PrepareReport(const QString& file, const QStringList&, const QString& formula, const QString&,
                       const QVariant&, const QVariant&, const QVariant&, const QVariant&, const QVariant&,
                       const QString&, const QString&, const QString&) override {
        log << QStringLiteral("PrepareReport(%1,%2)").arg(file, formula);
    }
    void RunReport(qint32 mode) override { log << QStringLiteral("RunReport(%1)").arg(mode); }
    void SetExtraFormulas(const QStringList& a, qint32 n) override {
        log << QStringLiteral("SetExtraFormulas(%1,%2)").arg(a.join(QLatin1Char('|'))).arg(n);
    }
};

} // namespace octest
