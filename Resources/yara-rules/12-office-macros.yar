// Documents whose macro runs on opening and starts something.
rule auto_executing_macro
{
    strings:
        $vba = "Attribute VB_Name" nocase
        $auto1 = "AutoOpen" nocase
        $auto2 = "Document_Open" nocase
        $auto3 = "Workbook_Open" nocase
        $run1 = "Shell(" nocase
        $run2 = "CreateObject(\"WScript.Shell\")" nocase
        $run3 = "MacScript(" nocase
    condition:
        $vba and any of ($auto*) and any of ($run*)
}
