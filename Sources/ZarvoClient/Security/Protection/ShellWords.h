#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace zarvo {

// A command line as the programs it starts read it, for the process rules: each argument a word of its own, as
// the process has it, and the script a shell is given with -c read as that shell reads it (quotes, $'…',
// ${IFS}, backslash-newline, comments). The words are joined by single spaces; the shell's operators (| ; & && ||
// ( ) < >) are words of their own, and a quoted or escaped "|" stays text. A shell started within the script
// with -c has its script read the same way.
class ShellWords final
{
public:
    // `firstIsShell`: the kernel names the program a shell, whatever its argv[0] says.
    static QString ofArguments(const QStringList& arguments, bool firstIsShell);

    // "sh", "bash", "dash" or "zsh", in any folder, with or without a version.
    static bool isShell(QStringView program);

private:
    struct Word
    {
        QString text;
        bool isOperator = false;
    };

    explicit ShellWords(QStringView script);
    static QString ofScript(QStringView script, int depth);
    static QString joined(const QList<Word>& words, int depth);

    void read();
    void readSingleQuoted();
    void readDoubleQuoted();
    void readAnsiQuoted();
    // After a "$": true when it expanded IFS or began a substitution, which end the word.
    bool readDollar(bool quoted);
    void readOperator();
    void append(QChar character);
    void endWord();
    void addWord(const QString& word, bool isOperator);

    QStringView m_script;
    qsizetype m_at = 0;
    QString m_word;
    bool m_inWord = false;
    QList<Word> m_words;
};

} // namespace zarvo
