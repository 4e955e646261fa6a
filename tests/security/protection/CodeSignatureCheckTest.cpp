/*
 * Tests when a program counts as code-signed: either dpkg names a package that owns it and
 * verifies it as unchanged, or a signature file beside it was made with the product's key. The
 * fixture copies a system program into a temporary folder, where no package owns it, and generates
 * a fresh key for each test. Some tests ask the real dpkg, others a small script that claims
 * ownership of every path and logs its calls, so that both the answer and the number of tool runs
 * can be checked.
 */
#include "ZarvoClient/Security/Protection/CodeSignatureCheck.h"
#include "ProtectionTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvo::test {

namespace {

// Refuses to overwrite, as QFile::copy fails when the target exists. The source's permissions are
// applied so that the copy stays executable.
bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

} // namespace

class CodeSignatureCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        key = SigningKey::generate().value();
        program = folder.filePath("program");
        ASSERT_TRUE(copyExecutable("/bin/sleep", program));
    }

    // The trusted signer is the public half of this test's key, so a file passes as the product's
    // own only if sign() was called with that same key.
    CodeSignatureCheck::Settings settings(const QString& dpkg = QStringLiteral("/usr/bin/dpkg"))
    {
        CodeSignatureCheck::Settings result;
        result.dpkg = dpkg;
        result.productSigner = SignatureVerifier::fromPublicPem(key->publicPem()).value();
        return result;
    }

    void sign(const QString& path, const SigningKey& signer)
    {
        // Signs the digest of the file's present content, so it must be called after the last
        // write to the file. The result is stored at the path where the check looks for it.
        const QByteArray signature
            = signer.signatureFile(CodeSignature::fileDigest(path).value(), "com.tessarivane.vpn.client").value();
        ASSERT_TRUE(writeFile(CodeSignature::signaturePath(path), signature));
    }

    // A dpkg that names one package as the owner of every path, runs `verifyBody` as the verification,
    // and writes each call to "calls".
    QString dpkgStandIn(const QString& verifyBody)
    {
        const QString script = folder.filePath("dpkg");
        // Both placeholders are filled in a single arg() call, so a percent sign in the first text
        // is not taken for a placeholder. "-S" answers in dpkg's form, such as "coreutils:
        // /tmp/x/program", and "--verify" runs the given command, whose output lists the changed
        // files.
        const QString body = QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\ncase \"$1\" in\n"
                                            "-S) echo \"coreutils: $2\" ;;\n--verify) %2 ;;\nesac\n")
                                 .arg(folder.filePath("calls"), verifyBody);
        EXPECT_TRUE(writeFile(script, body.toUtf8()));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    QStringList calls()
    {
        return QString::fromUtf8(readFile(folder.filePath("calls"))).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    std::optional<SigningKey> key;
    QString program;
};

TEST_F(CodeSignatureCheckTest, vouchesForUnchangedPackageFilesAndTheProductsOwnPrograms)
{
    const QString signedCopy = folder.filePath("signed");
    ASSERT_TRUE(copyExecutable("/bin/sleep", signedCopy));
    sign(signedCopy, *key);
    const QString otherSigner = folder.filePath("other-signer");
    ASSERT_TRUE(copyExecutable("/bin/sleep", otherSigner));
    sign(otherSigner, SigningKey::generate().value());
    const QString linkToPackaged = folder.filePath("link");
    ASSERT_TRUE(QFile::link("/usr/bin/dpkg", linkToPackaged));

    struct Case
    {
        const char* name;
        QString path;
        bool isSigned;
    };
    // Ownership belongs to the exact path: a link to a packaged file and a copy of one are both
    // unsigned. The pattern would match /usr/bin/dpkg if it were passed on as a search, yet it
    // names no file itself.
    const Case cases[] = {
        { "a package's file", "/usr/bin/dpkg", true },
        { "a link to a package's file", linkToPackaged, false },
        { "a copy of a package's file", program, false },
        { "signed by the product's key", signedCopy, true },
        { "signed by another key", otherSigner, false },
        { "missing", folder.filePath("none"), false },
        { "a folder", folder.path(), false },
        { "a pattern", "/usr/bin/dpk?", false },
    };
    CodeSignatureCheck check(settings());
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(check.isCodeSigned(item.path), item.isSigned);
    }
}

TEST_F(CodeSignatureCheckTest, productProgramChangedAfterSigning_isUnsigned)
{
    sign(program, *key);
    CodeSignatureCheck check(settings());
    ASSERT_TRUE(check.isCodeSigned(program));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Overwrites one byte in the middle, so the size stays the same and the signature file is
    // untouched. The first answer was positive and must not be reused.
    ASSERT_TRUE(file.seek(file.size() / 2));
    ASSERT_EQ(file.write("\x7f"), 1);
    file.close();
    EXPECT_FALSE(check.isCodeSigned(program));
}

TEST_F(CodeSignatureCheckTest, packageFileTheVerificationListsAsChanged_isUnsigned)
{
    struct Case
    {
        const char* name;
        QString verification;
        bool isSigned;
    };
    // Silence from the verification means unchanged. The third case lists a path that merely
    // begins with the program's own, so the listed path has to be compared as a whole.
    const Case cases[] = {
        { "unchanged", ":", true },
        { "content changed", "echo '??5??????   " + program + "'", false },
        { "another file changed", "echo '??5??????   " + program + ".bak'", true },
        { "missing", "echo 'missing     " + program + "'", false },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        CodeSignatureCheck check(settings(dpkgStandIn(item.verification)));
        EXPECT_EQ(check.isCodeSigned(program), item.isSigned);
    }
}

TEST_F(CodeSignatureCheckTest, answersAreKeptUntilTheFileChanges)
{
    CodeSignatureCheck check(settings(dpkgStandIn(":")));
    ASSERT_TRUE(check.isCodeSigned(program));
    ASSERT_TRUE(check.isCodeSigned(program));
    // Two questions led to one pair of calls, so the second answer came from memory.
    EXPECT_EQ(calls(), QStringList({ "-S", "--verify" }));

    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write("x"), 1);
    file.close();
    EXPECT_TRUE(check.isCodeSigned(program));
    // The added byte makes the kept answer void and both calls are repeated. The result stays
    // positive because the script still reports nothing changed.
    EXPECT_EQ(calls(), QStringList({ "-S", "--verify", "-S", "--verify" }));
}

TEST_F(CodeSignatureCheckTest, toolThatDoesNotAnswerInTime_meansUnsigned)
{
    // With exec the sleep takes the shell's place, so ending the tool ends the sleep too. Only the
    // verification hangs; the ownership question is answered at once, which is why both calls are
    // listed.
    CodeSignatureCheck::Settings slow = settings(dpkgStandIn("exec sleep 60"));
    // Long enough for the stand-in to record its call on a loaded machine before it is ended.
    slow.toolTimeout = std::chrono::milliseconds(2000);
    CodeSignatureCheck check(slow);
    EXPECT_FALSE(check.isCodeSigned(program));
    EXPECT_EQ(calls(), QStringList({ "-S", "--verify" }));
}

TEST_F(CodeSignatureCheckTest, withoutATrustedSigner_noProgramPassesAsTheProducts)
{
    sign(program, *key);
    CodeSignatureCheck::Settings unsigned_ = settings();
    // The signature beside the program is valid, but without a signer there is nothing to hold it
    // against, and no package owns the copy either.
    unsigned_.productSigner.reset();
    EXPECT_FALSE(CodeSignatureCheck(unsigned_).isCodeSigned(program));
}

} // namespace zarvo::test
