// Programs packed with an executable compressor.
rule packed_macho
{
    strings:
        $upx = "UPX!"
    condition:
        (uint32(0) == 0xfeedfacf or uint32(0) == 0xfeedface or uint32(0) == 0xbebafeca) and $upx
}

rule packed_elf
{
    strings:
        $upx = "UPX!"
    condition:
        uint32(0) == 0x464c457f and $upx
}
