// Implants of common command-and-control frameworks.
rule reflective_beacon
{
    strings:
        $loader = "ReflectiveLoader"
        $beacon = "beacon.dll" nocase
        $pipe = "\\\\.\\pipe\\msagent_" nocase
    condition:
        2 of them
}

rule meterpreter_stage
{
    strings:
        $metsrv = "metsrv" nocase
        $stdapi = "stdapi_sys_process_execute"
        $core = "core_channel_open"
    condition:
        2 of them
}
