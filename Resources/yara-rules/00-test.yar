// Test markers: the EICAR test file and the client's own self-test marker. The EICAR text is split in two
// so that this file is not itself the test file.
rule eicar_test_file
{
    strings:
        $head = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$"
        $tail = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
    condition:
        $head at 0 and $tail
}

rule zarvo_self_test
{
    strings:
        $marker = "Zarvo self-test"
    condition:
        $marker
}
