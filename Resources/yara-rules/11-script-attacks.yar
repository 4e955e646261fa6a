// Download-and-run one-liners that never leave the payload on disk.
rule download_piped_to_shell
{
    strings:
        $curl = /curl[^\n|]{0,200}\|[ \t]*(sudo[ \t]+)?(ba|z|da)?sh\b/
        $wget = /wget[^\n|]{0,200}-O[ \t]*-[^\n|]{0,100}\|[ \t]*(sudo[ \t]+)?(ba|z|da)?sh\b/
    condition:
        any of them
}

rule powershell_download_string
{
    strings:
        $iex = "IEX" nocase
        $client = "Net.WebClient" nocase
        $download = "DownloadString" nocase
    condition:
        all of them
}

rule python_exec_from_url
{
    strings:
        $urlopen = "urlopen(" nocase
        $exec = /exec\([^\n]{0,100}\.read\(\)/
    condition:
        all of them
}
