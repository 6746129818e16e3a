#!/usr/bin/perl
# Fails where code in a folder of lib/ writes a part of the job state that lib/owners.txt does
# not give that folder, or where the table and struct JobState name different parts.
# A write is an assignment, an increment, a mutating container call, an address taken or a
# non-const reference bound to an item of the part.
# usage: check_owners.pl OWNERS_FILE JOB_STATE_HEADER LIB_FOLDER
use strict;
use warnings;
use File::Find;

my ($table, $header, $lib) = @ARGV;
die "usage: $0 OWNERS_FILE JOB_STATE_HEADER LIB_FOLDER\n" unless defined $lib;

my %writers;
open(my $t, '<', $table) or die "$table: $!\n";
while (<$t>) {
  s/#.*//;
  next unless /\S/;
  my ($part, $folders) = /^\s*(\w+)\s*:\s*(.*)$/ or die "$table: cannot read \"$_\"\n";
  $writers{$part} = { map { $_ => 1 } split ' ', $folders };
}
close $t;

my $faults = 0;
sub fault { print STDERR "$_[0]\n"; ++$faults; }

# The parts as the struct declares them: "  TypeName PartName;" inside struct JobState.
open(my $h, '<', $header) or die "$header: $!\n";
my $text = do { local $/; <$h> };
close $h;
my ($body) = $text =~ /struct JobState \{(.*?)\n\};/s or die "$header: no struct JobState\n";
$body =~ s{//[^\n]*}{}g;
my %declared = map { $_ => 1 } $body =~ /^\s*\w+\s+(\w+)\s*;/mg;
for my $part (sort keys %declared) {
  fault("$table: no row for the part $part") unless $writers{$part};
}
for my $part (sort keys %writers) {
  fault("$table: $part is not a part of JobState") unless $declared{$part};
}

my $parts = join '|', sort keys %writers;
my $item = qr/\b($parts)\s*\.\s*\w+(?:\s*(?:\[[^\]]*\]|\.\w+))*/;
my @writes = (
  qr/$item\s*(?:[-+*\/|&^]|<<|>>)?=(?!=)/,
  qr/$item\s*(?:\+\+|--)/,
  qr/(?:\+\+|--)\s*[\w.>\-]*?$item/,
  qr/$item\s*\.\s*(?:push_back|emplace_back|pop_back|assign|resize|clear|append|insert|erase|fill|swap|reserve|replace)\s*\(/,
  qr/(?:[(,=]|return)\s*&\s*[\w.>\-]*?\b($parts)\b(?!\s*\()/,
  qr/(?:^\s*|[;{(]\s*)(?!const\b)[\w:]+(?:<[^;=]*>)?\s*&\s*\w+\s*[=:]\s*[\w.>\-\[\]]*?\b($parts)\b(?!\s*\()/,
);

find({ no_chdir => 1, wanted => sub {
  my $path = $File::Find::name;
  return unless $path =~ /\.(cc|h|inc)$/;
  return if $path =~ /_test\.cc$|_test_util\.h$/;
  my ($folder) = $path =~ m{^\Q$lib\E/([^/]+)/} or return;
  open(my $f, '<', $path) or die "$path: $!\n";
  my $n = 0;
  while (my $line = <$f>) {
    ++$n;
    $line =~ s{//.*}{};
    for my $write (@writes) {
      next unless $line =~ $write;
      my ($part) = grep { defined } ($1, $2);
      next if $writers{$part}{$folder};
      my $short = $path =~ s{^\Q$lib\E/}{}r;
      fault("lib/$short:$n: $folder/ writes the job state's $part part, owned by "
            . join(', ', map { "$_/" } sort keys %{ $writers{$part} }));
      last;
    }
  }
  close $f;
}}, $lib);

exit($faults ? 1 : 0);
