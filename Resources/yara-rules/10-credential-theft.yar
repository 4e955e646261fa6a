// Credential dumpers: command words and banners of well-known memory and hash extraction tools.
rule credential_dumper_commands
{
    strings:
        $logon = "sekurlsa::logonpasswords" nocase
        $sam = "lsadump::sam" nocase
        $dcsync = "lsadump::dcsync" nocase
        $author = "gentilkiwi" nocase
    condition:
        2 of them
}

rule keychain_dump_tool
{
    strings:
        $dump = "dump-keychain" nocase
        $decrypt = "find-generic-password -ga" nocase
        $shadow = "/etc/shadow"
        $crack = "unshadow"
    condition:
        ($dump and $decrypt) or ($shadow and $crack)
}
