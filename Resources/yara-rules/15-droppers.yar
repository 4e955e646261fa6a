// Files that pose as a document but unpack and start a program.
rule archive_with_disguised_program
{
    strings:
        $zip = { 50 4B 03 04 }
        $double = /\.(pdf|docx?|xlsx?|jpe?g|png|txt)\.(app|exe|scr|command|sh|desktop)/ nocase
    condition:
        $zip at 0 and $double
}

rule encoded_payload_made_executable
{
    strings:
        $decode = /base64[ \t]+(-d|--decode)/
        $chmod = /chmod[ \t]+(\+x|[0-7]?7[0-7][0-7])/
        $run = /(\/tmp|\$TMPDIR)\/[A-Za-z0-9._-]+[ \t]*(&|;|$)/
    condition:
        all of them
}
