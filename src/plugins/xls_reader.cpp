/*
 * Reads .xls workbooks by starting a helper process for each question and parsing the JSON it
 * prints. XlsWorkbook::open asks for the sheet names; row and row_count then go through
 * window_for, which keeps one block of rows and starts the helper again only when the sheet, the
 * block or the column limit differs. A ReadControl runs through all of it, bringing cancellation
 * in and carrying the reason for a failure out. Once a request for rows has failed, the workbook
 * gives no more rows.
 */
#include "plugins/xls_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include "core/json_parse.h"

namespace plugins {
namespace {

using Json = nlohmann::ordered_json;

// A window of rows takes the helper milliseconds; a damaged file it cannot finish must not
// hold the assistant for long.
constexpr int HELPER_TIMEOUT_MS = 5000;
// 64 << 20 is 67,108,864 bytes. The size is compared between reads, so the buffer can pass the
// limit by one read before the helper is stopped.
constexpr qint64 MAX_ANSWER_BYTES = 64 << 20;

// Runs the helper and returns its answer, or nothing when it failed, crashed, took too
// long or said more than any workbook of the assistant's size would (reported as too
// large), or when the reading was cancelled (the helper is stopped then).
std::optional<Json> ask_helper(const QStringList& args, ReadControl& control) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(xls_helper_path(), args, QIODevice::ReadOnly);
    if (!p.waitForStarted(HELPER_TIMEOUT_MS)) {
        control.report(ReadProblem::Unreadable);
        return std::nullopt;
    }
    QByteArray answer;
    // The clock starts only after the helper has started, so starting and answering each have
    // their own 5 seconds.
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning) {
        // Read once per round, so that the decision to stop and the problem reported below agree
        // even if the cancellation arrives in between.
        const bool cancelled = control.cancelled();
        if (cancelled || clock.elapsed() > HELPER_TIMEOUT_MS || answer.size() > MAX_ANSWER_BYTES) {
            p.kill();
            p.waitForFinished(1000);
            // Running out of time is reported as too large as well, which makes
            // ReadControl::stopped() true, unlike an unreadable file.
            control.report(cancelled ? ReadProblem::Cancelled : ReadProblem::TooLarge);
            return std::nullopt;
        }
        // The short wait bounds how long a cancellation goes unnoticed to about a tenth of a
        // second; it also drives the process without an event loop.
        p.waitForReadyRead(100);
        answer += p.readAllStandardOutput();
    }
    // Output may still be buffered when the process is seen to have ended.
    answer += p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        control.report(ReadProblem::Unreadable);
        return std::nullopt;
    }
    auto parsed =
        core::parse_json(std::string_view(answer.constData(), static_cast<size_t>(answer.size())));
    // The object test must come first, since looking up a key in another kind of JSON value
    // throws. A missing "sheets" reads as null here and fails the array test.
    if (!parsed || !parsed->is_object() || !(*parsed)["sheets"].is_array()) {
        control.report(ReadProblem::Unreadable);
        return std::nullopt;
    }
    return parsed;
}

QStringList names_of(const Json& answer) {
    QStringList names;
    // An entry that is not a string becomes an empty name, as dropping it would shift the numbers
    // of the sheets after it.
    for (const Json& n : answer["sheets"])
        names << (n.is_string() ? QString::fromStdString(n.get<std::string>()) : QString());
    return names;
}

std::optional<QString> g_dir_override;

QString program_dir() {
    return g_dir_override.value_or(QCoreApplication::applicationDirPath());
}

}  // namespace

void set_xls_helper_dir_override(std::optional<QString> dir) {
    g_dir_override = std::move(dir);
}

QString xls_helper_path() {
    return xls_helper_path_for(program_dir());
}

QStringList xls_helper_places_for(const QString& program_dir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("lyclip-xls.exe");
#else
    const QString name = QStringLiteral("lyclip-xls");
#endif
    // Beside the executable (a program folder, the build), else where a system install
    // keeps helper programs.
    const QDir dir(program_dir);
    // For a program in /opt/x/bin the second place becomes /opt/x/libexec/lyclip/ plus the
    // helper's name, with the ".." resolved by cleanPath.
    return {QDir::cleanPath(dir.filePath(name)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../libexec/lyclip")) + QLatin1Char('/') +
                            name)};
}

QString xls_helper_path_for(const QString& program_dir) {
    const QStringList places = xls_helper_places_for(program_dir);
    // With the helper in neither place the first path is returned, so the result is never empty
    // but the file may not exist.
    return !QFileInfo::exists(places[0]) && QFileInfo::exists(places[1]) ? places[1] : places[0];
}

QString xls_helper_problem() {
    return xls_helper_problem_for(program_dir());
}

QString xls_helper_problem_for(const QString& program_dir) {
    const QString path = xls_helper_path_for(program_dir);
    if (!QFileInfo::exists(path)) {
        QStringList places;
        for (const QString& place : xls_helper_places_for(program_dir))
            places << QDir::toNativeSeparators(place);
        return QStringLiteral(
                   "缺少 .xls 读取程序 lyclip-xls（读取 .xls 文件需要它）：在 %1 "
                   "都没有找到它，请重新安装本程序")
            .arg(places.join(QStringLiteral(" 和 ")));
    }
    // Without arguments the helper only prints its usage and ends with status 2: it runs.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(path, {}, QIODevice::ReadOnly);
    const bool ran = p.waitForStarted(HELPER_TIMEOUT_MS) && p.waitForFinished(HELPER_TIMEOUT_MS) &&
                     p.exitStatus() == QProcess::NormalExit && p.exitCode() == 2;
    // A helper that started but outlasted the wait is still running here and has to be ended
    // before the QProcess goes out of scope.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
    }
    if (ran)
        return {};
    return QStringLiteral(
               "无法运行 .xls 读取程序 %1（读取 .xls "
               "文件需要它）：%2，请检查它的执行权限或重新安装本程序")
        .arg(QDir::toNativeSeparators(path), p.error() == QProcess::FailedToStart
                                                 ? QStringLiteral("它无法启动")
                                                 : QStringLiteral("它没有正常结束"));
}

std::unique_ptr<XlsWorkbook> XlsWorkbook::open(const QString& path, bool names_only,
                                               ReadControl* control) {
    std::unique_ptr<XlsWorkbook> wb(new XlsWorkbook);
    // The pointer is kept, not a copy, so a control passed in must outlive the workbook. Without
    // one, the workbook's own control is used.
    if (control)
        wb->control_ = control;
    // The names are asked for in either mode; names_only merely makes window_for refuse rows
    // later.
    const auto answer = ask_helper({QStringLiteral("names"), path}, *wb->control_);
    if (!answer)
        return nullptr;
    wb->path_ = path;
    wb->names_ = names_of(*answer);
    wb->names_only_ = names_only;
    return wb;
}

XlsWorkbook::~XlsWorkbook() = default;

QStringList XlsWorkbook::sheet_names() const {
    return names_;
}

int XlsWorkbook::sheet_index(const QString& name) const {
    if (names_.isEmpty())
        return -1;
    const int i = name.isEmpty() ? -1 : names_.indexOf(name);
    // With sheets "A" and "B", "B" gives 1, while "C" or an empty name gives 0.
    return i < 0 ? 0 : i;
}

const XlsWorkbook::Window* XlsWorkbook::window_for(int sheet, unsigned index, int max_cols) const {
    if (names_only_ || failed_ || sheet < 0 || sheet >= names_.size())
        return nullptr;
    // Rounds down to the start of a block: for row 600, 600 % 256 is 88, so the block starts at
    // 512 and rows 512 to 767 are asked for.
    const unsigned first = index - index % WINDOW_ROWS;
    // The column limit is part of the match, because rows cut to 3 columns cannot answer a request
    // for all of them.
    if (window_ && window_->sheet == sheet && window_->first == first &&
        window_->max_cols == max_cols)
        return &*window_;
    const auto answer =
        ask_helper({QStringLiteral("rows"), path_, QString::number(sheet), QString::number(first),
                    QString::number(WINDOW_ROWS), QString::number(std::max(0, max_cols))},
                   *control_);
    if (!answer || !(*answer)["row_count"].is_number_unsigned() || !(*answer)["rows"].is_array()) {
        failed_ = true;  // a file the helper cannot read is not asked for again
        return nullptr;
    }
    Window w;
    w.sheet = sheet;
    w.first = first;
    w.max_cols = max_cols;
    // This is the length of the whole sheet, not of the block, so any block can tell where the
    // sheet ends.
    w.row_count = (*answer)["row_count"].get<unsigned>();
    for (const Json& r : (*answer)["rows"]) {
        CellRow row;
        if (r.is_array()) {
            for (const Json& c : r) {
                if (c.is_number())
                    row.emplace_back(c.get<double>());
                else if (c.is_string())
                    row.emplace_back(QString::fromStdString(c.get<std::string>()));
                else
                    row.emplace_back(std::monostate());
            }
        }
        // A malformed row is stored empty rather than skipped, which keeps rows[i] equal to sheet
        // row first + i.
        w.rows.push_back(std::move(row));
    }
    // Replaces the block held before, so a Window pointer from an earlier call must not be used
    // after this.
    window_ = std::move(w);
    return &*window_;
}

std::optional<unsigned> XlsWorkbook::row_count(int sheet) const {
    // Passing on the held block's column limit lets a count asked after reading the first rows
    // come from that block. If a later block is held, block 0 is fetched in its place.
    const Window* w = window_for(sheet, 0, window_ ? window_->max_cols : 0);
    if (!w)
        return std::nullopt;
    return w->row_count;
}

std::optional<CellRow> XlsWorkbook::row(int sheet, unsigned index, int max_cols) const {
    const Window* w = window_for(sheet, index, max_cols);
    // The last test covers an answer with fewer rows than its row_count promises.
    if (!w || index >= w->row_count || index - w->first >= w->rows.size())
        return std::nullopt;
    return w->rows[index - w->first];
}

}  // namespace plugins
