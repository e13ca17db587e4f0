# Two entry points: `make run` builds everything and opens the app; `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps web native run test bench clean

deps:
	bash tools/install-deps.sh

web: deps
	npm run build

native: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

run: native
	./$(BUILD)/src/inkora

test: native
	bash tools/test-all.sh $(BUILD)

bench: native
	bash tools/bench-all.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan dist
