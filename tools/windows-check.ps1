# Checks on real Windows what wine cannot show, with the bundled sample:
#   pwsh tools/windows-check.ps1 -Program build\zema-extract.exe
# A replacement in another folder than the current one; a file held open by
# another process, sharing deletion and not; a path longer than 260
# characters; hidden and system attributes, an explicit access entry and an
# alternate data stream kept; exit statuses as %ERRORLEVEL% reads them.
# Prints one line per check and exits 1 when any fails.
param([Parameter(Mandatory = $true)][string]$Program)

$ErrorActionPreference = 'Stop'
$Program = (Resolve-Path $Program).Path
$sample = Join-Path $PSScriptRoot '..\examples\ZEMA_F'
$root = Join-Path ([IO.Path]::GetTempPath()) ("zema-check-" + [Guid]::NewGuid())
$script:failed = 0

function Check([string]$what, [bool]$ok) {
    if ($ok) { Write-Output "ok:     $what" } else { Write-Output "FAILED: $what"; $script:failed++ }
}

# Runs the program from a batch file, which prints %ERRORLEVEL% as cmd
# reads it; standard input is NUL, so that nothing waits for Enter.
function Run([string]$folder, [string[]]$arguments) {
    $quoted = ($arguments | ForEach-Object { '"' + $_ + '"' }) -join ' '
    $batch = Join-Path $root 'run.cmd'
    Set-Content -LiteralPath $batch -Encoding ascii -Value @(
        "@cd /d `"$folder`"",
        "@`"$Program`" $quoted <NUL >NUL 2>NUL",
        '@echo status=%ERRORLEVEL%')
    $said = & cmd.exe /d /c $batch
    return [int](($said | Select-String 'status=(\d+)').Matches[0].Groups[1].Value)
}

# The comma keeps the bytes one array, which a function would unroll.
function Bytes([string]$path) { return , [IO.File]::ReadAllBytes($path) }
function Same([byte[]]$one, [byte[]]$other) {
    return $null -ne $one -and $null -ne $other -and [Linq.Enumerable]::SequenceEqual($one, $other)
}

# The files as a first extraction writes them.
$first = New-Item -ItemType Directory (Join-Path $root 'first')
Copy-Item $sample $first
Check 'a first extraction ends with status 0' ((Run $first @()) -eq 0)
$title = Bytes (Join-Path $first 'TITLE.M86')

# Another folder than the current one: ARCHIVE, and -C.
$game = New-Item -ItemType Directory (Join-Path $root 'game')
$out = New-Item -ItemType Directory (Join-Path $root 'out')
$here = New-Item -ItemType Directory (Join-Path $root 'here')
Copy-Item $sample $game
foreach ($form in @(@{ Args = @($game.FullName); Folder = $game },
                    @{ Args = @('-C', $out.FullName, (Join-Path $game 'ZEMA_F')); Folder = $out })) {
    $target = Join-Path $form.Folder 'TITLE.M86'
    [IO.File]::WriteAllText($target, 'old')
    [IO.File]::WriteAllText((Join-Path $here 'TITLE.M86'), 'mine')
    $status = Run $here $form.Args
    Check "replaced in $($form.Folder.Name) from another folder: status 0" ($status -eq 0)
    Check "replaced in $($form.Folder.Name) from another folder: new data" (Same (Bytes $target) $title)
    Check "the current folder's TITLE.M86 is left as it was" (
        [IO.File]::ReadAllText((Join-Path $here 'TITLE.M86')) -eq 'mine')
}

# A file held open by this process, sharing deletion and not. Either the
# file is replaced, or the run ends with status 2 and the old file whole.
foreach ($share in @([IO.FileShare]'Read, Delete', [IO.FileShare]'Read')) {
    $target = Join-Path $game 'TITLE.M86'
    [IO.File]::WriteAllText($target, 'old')
    $held = [IO.File]::Open($target, 'Open', 'Read', $share)
    $status = Run $here @($game.FullName)
    $heldData = New-Object byte[] 3
    $null = $held.Read($heldData, 0, 3)
    $held.Close()
    $now = Bytes $target
    $left = @(Get-ChildItem -Force $game | Where-Object { $_.Name -notin @('ZEMA_F', 'TITLE.M86', 'BATTLE.M26', 'ENDING.M86') })
    Write-Output "        held open sharing $share : status $status"
    Check "held open sharing $share : replaced, or status 2 and the old file whole" (
        ($status -eq 0 -and (Same $now $title)) -or
        ($status -eq 2 -and [Text.Encoding]::ASCII.GetString($now) -eq 'old'))
    Check "held open sharing $share : the holder still reads the old data" (
        [Text.Encoding]::ASCII.GetString($heldData) -eq 'old')
    Check "held open sharing $share : no temporary file left" ($left.Count -eq 0)
}

# A path longer than 260 characters, given without the \\?\ prefix.
$deep = $root
foreach ($level in 'a', 'b', 'c', 'd', 'e') { $deep = Join-Path $deep ($level * 50) }
$null = New-Item -ItemType Directory $deep
Copy-Item $sample $deep
[IO.File]::WriteAllText((Join-Path $deep 'TITLE.M86'), 'old')
Check "a folder of $($deep.Length) characters: status 0" ((Run $here @($deep)) -eq 0)
Check 'a folder beyond MAX_PATH: replaced' (Same (Bytes (Join-Path $deep 'TITLE.M86')) $title)
Check 'a folder beyond MAX_PATH: written' (Test-Path -LiteralPath (Join-Path $deep 'ENDING.M86'))

# What a replacement keeps: hidden and system, an explicit access entry,
# an alternate data stream.
$target = Join-Path $game 'TITLE.M86'
[IO.File]::WriteAllText($target, 'old')
Set-Content -LiteralPath $target -Stream 'Zone.Identifier' -Value "[ZoneTransfer]`r`nZoneId=3"
$null = icacls $target /grant '*S-1-5-32-545:(R)'
function Explicit([string]$path) {
    return ((Get-Acl -LiteralPath $path).Access | Where-Object { -not $_.IsInherited } |
            ForEach-Object { "$($_.IdentityReference) $($_.FileSystemRights) $($_.AccessControlType)" }) -join '; '
}
$entries = Explicit $target
[IO.File]::SetAttributes($target, 'Hidden, System')
Check 'a hidden system file is replaced: status 0' ((Run $here @($game.FullName)) -eq 0)
$attributes = [IO.File]::GetAttributes($target)
Check 'its new data' (Same (Bytes $target) $title)
Check 'hidden and system kept' (($attributes -band 6) -eq 6)
Check "its explicit access entry kept ($entries)" ($entries -ne '' -and (Explicit $target) -eq $entries)
Check 'its Zone.Identifier stream kept' (
    (Get-Content -LiteralPath $target -Stream 'Zone.Identifier' -Raw) -match 'ZoneId=3')
[IO.File]::SetAttributes($target, 'Normal')

# Exit statuses as a batch file reads them.
$empty = New-Item -ItemType Directory (Join-Path $root 'empty')
$damaged = New-Item -ItemType Directory (Join-Path $root 'damaged')
[IO.File]::WriteAllBytes((Join-Path $damaged 'ZEMA_F'), [byte[]]((Bytes $sample)[0..99]))
$statuses = @(
    @{ What = 'no archive'; Folder = $empty; Args = @(); Status = 1 },
    @{ What = 'no folder to write in'; Folder = $here; Args = @('-C', (Join-Path $root 'none'), (Join-Path $game 'ZEMA_F')); Status = 2 },
    @{ What = 'a damaged archive'; Folder = $damaged; Args = @(); Status = 3 },
    @{ What = 'a usage error'; Folder = $here; Args = @('--no-such-option'); Status = 64 })
foreach ($case in $statuses) {
    $status = Run $case.Folder $case.Args
    Check "$($case.What): %ERRORLEVEL% $($case.Status) (got $status)" ($status -eq $case.Status)
}

Remove-Item -Recurse -Force -LiteralPath $root
if ($script:failed -gt 0) { Write-Output "$($script:failed) checks failed"; exit 1 }
Write-Output 'every check passed'
