# Two entry points: `make run` builds everything and opens the app; `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# A Node.js that install-deps.sh fetched, when the system's is too old for the page's tools.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)
# The board API host: one value for the page's build and the host's content security policy.
API_HOST ?=
DEV_API_HOST ?=
# Updates: manifests only from hosts under UPDATE_DOMAIN, packages signed by UPDATE_PUBKEY (the
# base64 of a minisign public-key file; empty turns updates off).
UPDATE_DOMAIN ?=
UPDATE_PUBKEY ?=
API_DEFINE = $(if $(API_HOST),-DINKORA_API_HOST=$(API_HOST)) \
  $(if $(DEV_API_HOST),-DINKORA_DEV_API_HOST=$(DEV_API_HOST)) \
  $(if $(UPDATE_DOMAIN),-DINKORA_UPDATE_DOMAIN=$(UPDATE_DOMAIN)) \
  $(if $(UPDATE_PUBKEY),-DINKORA_UPDATE_PUBKEY=$(UPDATE_PUBKEY))

# Where make install puts the program, its desktop entry and its icons.
PREFIX ?= /usr/local

.PHONY: deps web native run test bench bench-page bench-guard install clean contract

deps:
	bash tools/install-deps.sh

web: deps
	INKORA_API_HOST=$(API_HOST) INKORA_DEV_API_HOST=$(DEV_API_HOST) npm run build

native: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(API_DEFINE)
	cmake --build $(BUILD) -j$(JOBS)

run: native
	./$(BUILD)/src/inkora

test: native
	bash tools/test-all.sh $(BUILD)

install: native
	cmake --install $(BUILD) --prefix $(PREFIX)

# The log stays in $(BUILD)/bench.log; the figures page docs/benchmarks.md is written from it.
bench: native
	bash -o pipefail -c 'bash tools/bench-all.sh $(BUILD) 2>&1 | tee $(BUILD)/bench.log'
	node tools/bench-page.mjs $(BUILD)/bench.log docs/benchmarks.md

# The figures page again from a kept log: make bench-page LOG=path/to/bench.log
LOG ?= $(BUILD)/bench.log
bench-page:
	node tools/bench-page.mjs $(LOG) docs/benchmarks.md

# Today's build against BASE's (a commit), every guard figure interleaved; FIGURES= picks some.
bench-guard: native
	INKORA_API_HOST=$(API_HOST) INKORA_DEV_API_HOST=$(DEV_API_HOST) \
	  bash tools/bench-guard.sh $(BUILD) "$(BASE)" $(API_DEFINE)

# The page's copy of the page-host contract, written again after config/contract.json changed.
contract:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(API_DEFINE)
	cmake --build $(BUILD) --target gen_contract
	./$(BUILD)/tools/gen_contract ts config/contract.json shell/js/contract.ts

clean:
	rm -rf $(BUILD) build-asan dist
