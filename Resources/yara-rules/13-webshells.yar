// Server-side scripts that run what a request sends them.
rule php_request_eval
{
    strings:
        $php = "<?php" nocase
        $eval = /(eval|assert|system|passthru|shell_exec|exec|popen)[ \t]*\([ \t]*\$_(GET|POST|REQUEST|COOKIE)/ nocase
    condition:
        $php and $eval
}

rule jsp_runtime_exec
{
    strings:
        $exec = "Runtime.getRuntime().exec(request.getParameter(" nocase
    condition:
        $exec
}
