#include "ZarvoClient/UI/Features/Vault/VaultCsv.h"

namespace zarvo::VaultCsv {

namespace {

constexpr QChar quote = QLatin1Char('"');
constexpr QChar comma = QLatin1Char(',');

bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

std::optional<qsizetype> firstOf(const QStringList& header, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const qsizetype index = header.indexOf(QLatin1String(name));
        if (index >= 0)
            return index;
    }
    return std::nullopt;
}

QString cell(const QStringList& row, std::optional<qsizetype> column)
{
    return column && *column < row.size() ? trimBlanks(row[*column]) : QString();
}

} // namespace

QStringList parseLine(const QString& line)
{
    QStringList cells;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar character = line[i];
        if (character == quote) {
            if (inQuotes && i + 1 < line.size() && line[i + 1] == quote) {
                current += quote;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (character == comma && !inQuotes) {
            cells << current;
            current.clear();
        } else {
            current += character;
        }
    }
    cells << current;
    return cells;
}

QList<QStringList> parseRows(const QString& text)
{
    QList<QStringList> rows;
    const auto keep = [&rows](const QString& line) {
        const QStringList cells = parseLine(line);
        for (const QString& cell : cells) {
            if (!trimBlanks(cell).isEmpty()) {
                rows << cells;
                return;
            }
        }
    };
    bool inQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text[i];
        if (character == quote) {
            // Follows the quotes as parseLine does: a doubled quote inside a quoted cell stays inside.
            if (inQuotes && i + 1 < text.size() && text[i + 1] == quote)
                ++i;
            else
                inQuotes = !inQuotes;
        } else if (!inQuotes && isLineBreak(character)) {
            keep(text.mid(start, i - start));
            start = i + 1;
        }
    }
    keep(text.mid(start));
    return rows;
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<Columns> findColumns(const QStringList& header)
{
    QStringList names;
    for (const QString& cell : header)
        names << trimBlanks(cell).toLower();
    const auto password = firstOf(names, { "password", "login_password" });
    if (!password)
        return std::nullopt;
    Columns columns;
    columns.password = *password;
    columns.website = firstOf(names, { "url", "website", "login_uri" });
    columns.label = firstOf(names, { "title", "name", "url", "login_uri" });
    if (!columns.label)
        columns.label = columns.website;
    columns.username = firstOf(names, { "username", "login_username", "user", "email" });
    return columns;
}

QString ImportError::description() const
{
    switch (code) {
    case Code::noRows:
        return QStringLiteral("That CSV file holds no rows.");
    case Code::noPasswordColumn:
        return QStringLiteral("That CSV has no password column.");
    }
    return {};
}

std::expected<ImportPlan, ImportError> planImport(const QString& text)
{
    const QList<QStringList> rows = parseRows(text);
    if (rows.isEmpty())
        return std::unexpected(ImportError { ImportError::Code::noRows });
    const auto columns = findColumns(rows.first());
    if (!columns)
        return std::unexpected(ImportError { ImportError::Code::noPasswordColumn });
    ImportPlan plan;
    for (qsizetype index = 1; index < rows.size(); ++index) {
        const QStringList& row = rows[index];
        if (columns->password >= row.size() || row[columns->password].isEmpty()) {
            ++plan.skipped;
            continue;
        }
        // A blank label would make the store drop the row, and its password with it.
        QString label = cell(row, columns->label);
        if (label.isEmpty())
            label = cell(row, columns->website);
        if (label.isEmpty())
            label = QStringLiteral("Imported");
        plan.rows << ImportedRow { label, cell(row, columns->username), cell(row, columns->website),
            row[columns->password] };
    }
    return plan;
}

QString quoteCell(const QString& cell)
{
    const bool needsQuotes = cell.contains(comma) || cell.contains(quote)
        || std::any_of(cell.begin(), cell.end(), isLineBreak)
        || (!cell.isEmpty() && (isBlank(cell.front()) || isBlank(cell.back())));
    if (!needsQuotes)
        return cell;
    QString escaped = cell;
    escaped.replace(quote, QStringLiteral("\"\""));
    return quote + escaped + quote;
}

QString exportText(const QList<ExportedRow>& rows)
{
    QStringList lines { QStringLiteral("name,url,username,password") };
    for (const ExportedRow& row : rows) {
        lines << QStringList { quoteCell(row.name), quoteCell(row.url), quoteCell(row.username),
            quoteCell(row.password) }
                     .join(comma);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace zarvo::VaultCsv
