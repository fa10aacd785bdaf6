#!/usr/bin/env bash
# OLA (olad) as the lighting console, our DMX input as the receiver, in two
# network namespaces joined by a veth pair:
#   A: 10.77.0.1/24, olad with only its Art-Net and E1.31 plugins, and the
#      OLA clients (they reach olad on 127.0.0.1);
#   B: 10.77.0.2/24, default route through the pair, the probe program
#      (a DmxInput printing its status and fresh universes) and a capture
#      of the Art-Net port on its end of the wire (dumpcap, tshark's capture
#      engine, which starts in a fraction of tshark's time), decoded by tshark.
# Checks: OLA lists us as an Art-Net node for its universe 1; its Art-Net DMX
# reaches our universe 2 within 1 s; its E1.31 multicast reaches universe 50
# (past Linux's 20 memberships per socket); tshark decodes our ArtPollReply
# and sees no broadcast copy; when olad stops, its E1.31 Stream_Terminated
# ends universe 50 well before sACN's time-out while Art-Net universe 2 is
# still fresh.
# Then olad starts again for a light engine (the Lights tab's two lines,
# light_status_probe) in B with a type on universe 2: OLA's Art-Net DMX turns
# its status to following the console, with the receive line naming
# 10.77.0.1, within 1 s; when olad stops, the built-in show comes back once
# the last Art-Net universe is no longer recent (an Art-Net sender may stay
# silent 4 s between unchanged frames, so its universe keeps the lights 4.5 s).
# Usage: ola_dmx.sh <dmx_probe program> <light_status_probe program>.
# Exits 77 (skipped) when a peer or root is missing, except in CI (env CI
# set), where that is a failure.
set -euo pipefail

probe=$1
status_probe=$2
script_start=$SECONDS

missing=()
for tool in olad ola_dev_info ola_patch ola_set_dmx ola_streaming_client ola_artnet tshark dumpcap ip setpriv; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[[ $(id -u) -eq 0 ]] || missing+=("root (for ip netns)")
id olad >/dev/null 2>&1 || missing+=("user olad")
if ((${#missing[@]} > 0)); then
  echo "ola_dmx: missing: ${missing[*]}" >&2
  [[ -n "${CI:-}" ]] && exit 1
  exit 77
fi

ns_a="tn-dmx-a-$$"
ns_b="tn-dmx-b-$$"
work=$(mktemp -d /tmp/tarnis-ola-XXXXXX)
olad_pid=""
probe_pid=""
status_pid=""
capture_pid=""

cleanup() {
  local pid
  for pid in $probe_pid $status_pid $capture_pid $olad_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $probe_pid $status_pid $capture_pid $olad_pid; do
    wait "$pid" 2>/dev/null || true
  done
  ip netns del "$ns_a" 2>/dev/null || true
  ip netns del "$ns_b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ola_dmx: FAILED: $*" >&2
  for log in probe.log status.log olad.log dumpcap.err; do
    [[ -f "$work/$log" ]] && { echo "--- $log" >&2; tail -n 40 "$work/$log" >&2; }
  done
  if [[ -n "$capture_pid" ]]; then
    kill -INT "$capture_pid" 2>/dev/null || true
    wait "$capture_pid" 2>/dev/null || true
    capture_pid=""
  fi
  if [[ -f "$work/capture.pcapng" ]]; then
    echo "--- Art-Net on B's wire" >&2
    tshark -r "$work/capture.pcapng" 2>/dev/null | head -n 20 >&2 || true
  fi
  exit 1
}

# Milliseconds on a monotonic-enough clock for the script's deadlines.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_for <milliseconds> <command...>: runs the command every 10 ms until
# it succeeds; fails after the time.
wait_for() {
  local limit=$1
  shift
  local deadline=$(($(now_ms) + limit))
  until "$@"; do
    (($(now_ms) < deadline)) || return 1
    sleep 0.01
  done
}

in_a() { ip netns exec "$ns_a" "$@"; }
probe_has() { grep -qF -- "$1" "$work/probe.log"; }

# --- the two namespaces and the wire between them (made inside A, so the
#     machine's own namespace never holds either end) ---
ip netns add "$ns_a"
ip netns add "$ns_b"
ip -n "$ns_a" link set lo up
ip -n "$ns_b" link set lo up
ip -n "$ns_a" link add veth-a type veth peer name veth-b netns "$ns_b"
ip -n "$ns_a" addr add 10.77.0.1/24 brd + dev veth-a
ip -n "$ns_b" addr add 10.77.0.2/24 brd + dev veth-b
ip -n "$ns_a" link set veth-a up
ip -n "$ns_b" link set veth-b up
ip -n "$ns_b" route add default via 10.77.0.1

# --- OLA's configuration: every plugin off but Art-Net and E1.31 ---
conf="$work/ola"
mkdir "$conf"
chmod 711 "$work"  # olad runs as its own user
for plugin in dummy espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc pathport renard \
              sandnet shownet spi stageprofi uartdmx usbdmx usbserial; do
  echo "enabled = false" >"$conf/ola-$plugin.conf"
done
printf 'enabled = true\nip = 10.77.0.1\n' >"$conf/ola-artnet.conf"
printf 'enabled = true\nip = 10.77.0.1\n' >"$conf/ola-e131.conf"
chown -R olad "$conf"

# --- start: the probe first (OLA polls only when a port is patched, then
#     every 10 s), the capture on B's end of the wire, olad as its own user ---
#     (`ip netns exec` execs its command, so $! is the program's own id)
ip netns exec "$ns_b" "$probe" 9 2,11-50 >"$work/probe.log" 2>&1 &
probe_pid=$!
ip netns exec "$ns_b" dumpcap -q -i veth-b -f "udp port 6454" -w "$work/capture.pcapng" \
  >/dev/null 2>"$work/dumpcap.err" &
capture_pid=$!
ip netns exec "$ns_a" setpriv --reuid=olad --regid=nogroup --clear-groups --reset-env \
  olad --no-http --no-register-with-dns-sd -c "$conf" -l 3 >"$work/olad.log" 2>&1 &
olad_pid=$!

wait_for 3000 probe_has "Art-Net: nghe cổng 6454" || fail "the probe does not listen"
wait_for 5000 grep -q "Capturing on" "$work/dumpcap.err" || fail "dumpcap does not capture"
wait_for 5000 in_a ola_dev_info >/dev/null 2>&1 || fail "olad does not answer"

devices=$(in_a ola_dev_info)
artnet_dev=$(sed -n 's/^Device \([0-9]*\): ArtNet.*/\1/p' <<<"$devices" | head -n 1)
e131_dev=$(sed -n 's/^Device \([0-9]*\): E1\.31.*/\1/p' <<<"$devices" | head -n 1)
[[ -n "$artnet_dev" && -n "$e131_dev" ]] || fail "no Art-Net or E1.31 device in: $devices"

# --- Art-Net: OLA's universe 1 leaves as port-address 1, our universe 2 ---
in_a ola_patch -d "$artnet_dev" -p 0 -u 1
node_listed() { in_a ola_artnet -d "$artnet_dev" -u 1 2>/dev/null | grep -q "10\.77\.0\.2"; }
wait_for 2000 node_listed || fail "OLA does not list 10.77.0.2 as a node of universe 1: $(in_a ola_artnet -d "$artnet_dev" -u 1 2>&1)"

sent=$(now_ms)
in_a ola_set_dmx -u 1 -d 255,128,0,7
wait_for 1000 probe_has "universe 2 from Art-Net 10.77.0.1 values 255,128,0,7," ||
  fail "Art-Net DMX did not reach universe 2 within 1 s"
echo "ola_dmx: Art-Net DMX seen after $(($(now_ms) - sent)) ms"

# --- E1.31: universe 50, the 41st wanted universe ---
in_a ola_patch -d "$e131_dev" -p 0 -u 50
# The client sends each line it reads; lines it has not flushed when its input
# ends are lost, so it is fed until the values show (at most 1 s).
feed_stream() {
  local i
  for i in $(seq 20); do
    echo 11,21,31,41
    probe_has "universe 50 from sACN 10.77.0.1 values 11,21,31,41," && return
    sleep 0.05
  done
}
feed_stream | in_a ola_streaming_client -u 50
probe_has "universe 50 from sACN 10.77.0.1 values 11,21,31,41," || fail "E1.31 DMX did not reach universe 50"

# --- olad stops: its E1.31 port sends Stream_Terminated ---
in_a ola_set_dmx -u 1 -d 1,2,3,4
wait_for 1000 probe_has "universe 2 from Art-Net 10.77.0.1 values 1,2,3,4," ||
  fail "the new Art-Net values did not arrive"
stopped=$(now_ms)
kill -TERM "$olad_pid"
# olad's own shutdown is in this window, and on a loaded machine it takes a
# while; 1.5 s still tells Stream_Terminated from the 3 s data-loss time-out
# (olad repeats unchanged data at least every second).
wait_for 1500 probe_has "gone 50" || fail "universe 50 still fresh 1.5 s after olad stopped"
echo "ola_dmx: universe 50 gone $(($(now_ms) - stopped)) ms after olad stopped"
probe_has "gone 2" && fail "universe 2 went stale with universe 50"
wait "$olad_pid" 2>/dev/null || true
olad_pid=""

# --- tshark, an independent decoder, on what we sent ---
# The capture hands packets over in blocks, each closed by a kernel timer;
# stopping it before the last block closed loses that block.
sleep 1
kill -INT "$capture_pid"
wait "$capture_pid" 2>/dev/null || true
capture_pid=""
# One decoding pass (tshark takes a second to start): every datagram we sent.
ours=$(tshark -r "$work/capture.pcapng" -Y "ip.src == 10.77.0.2" -T fields -E separator='|' \
  -e ip.dst -e artnet.poll_reply.short_name -e artnet.poll_reply.long_name -e artnet.poll_reply.node_report \
  -e artnet.poll_reply.swout_1 2>/dev/null)
expected="10.77.0.1|VelmoraStage|Velmora Stage - stage light & LED previsualiser|#0001 [0001] VelmoraStage OK|"
grep -qxF "${expected}1" <<<"$ours" || grep -qxF "${expected}0x01" <<<"$ours" ||
  fail "tshark decoded no reply for port-address 1 in: $(head -n 3 <<<"$ours")"
if grep -q "^255\.255\.255\.255|" <<<"$ours"; then
  fail "a broadcast copy went to a poller on another machine"
fi

# --- the Lights tab's lines: a light engine in B, olad as the console again
#     (the first probe goes first, so the Art-Net port is free) ---
kill "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true
probe_pid=""
ip netns exec "$ns_b" "$status_probe" 15 2 >"$work/status.log" 2>&1 &
status_pid=$!
status_has() { grep -qF -- "$1" "$work/status.log"; }
wait_for 3000 status_has "receive Art-Net: nghe cổng 6454" || fail "the status probe does not listen"
ip netns exec "$ns_a" setpriv --reuid=olad --regid=nogroup --clear-groups --reset-env \
  olad --no-http --no-register-with-dns-sd -c "$conf" -l 3 >>"$work/olad.log" 2>&1 &
olad_pid=$!
wait_for 5000 in_a ola_dev_info >/dev/null 2>&1 || fail "olad does not answer after its restart"
artnet_dev=$(in_a ola_dev_info | sed -n 's/^Device \([0-9]*\): ArtNet.*/\1/p' | head -n 1)
[[ -n "$artnet_dev" ]] || fail "no Art-Net device after olad's restart"
in_a ola_patch -d "$artnet_dev" -p 0 -u 1
wait_for 2000 node_listed || fail "OLA does not list the light engine as a node of universe 1"

following() {
  status_has "status Đang chạy theo bàn đèn (Art-Net / sACN)" && status_has "từ Art-Net 10.77.0.1"
}
sent=$(now_ms)
in_a ola_set_dmx -u 1 -d 255,128
wait_for 1000 following || fail "the status did not follow OLA within 1 s"
echo "ola_dmx: the status follows the console after $(($(now_ms) - sent)) ms"
grep -F "receive " "$work/status.log" | grep -qF "đang nhận 1 universe (2) từ Art-Net 10.77.0.1" ||
  fail "the receive line does not name universe 2 from 10.77.0.1"

stopped=$(now_ms)
kill -TERM "$olad_pid"
# The first "Đang tự chạy" is the one from before any DMX.
built_in_again() { (($(grep -cF "status Đang tự chạy" "$work/status.log") >= 2)); }
wait_for 5500 built_in_again || fail "the built-in show did not come back within 5.5 s of olad stopping"
echo "ola_dmx: the built-in show is back $(($(now_ms) - stopped)) ms after olad stopped"
wait "$olad_pid" 2>/dev/null || true
olad_pid=""

echo "ola_dmx: passed in $((SECONDS - script_start)) s"
