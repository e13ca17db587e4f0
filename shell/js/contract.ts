// Made by gen_contract from config/contract.json (make contract); a test holds it to the
// table. The page's types are drawn from it in shell/js/client.ts.

export const bridge = {
  "global": "__INKORA__",
  "closeFlush": "closeFlush"
} as const;

export const hooks = {
  "flush": "__inkoraFlush",
  "rewrite": "__inkoraRewrite"
} as const;

export const types = {
  "UpdateInfo": {
    "version": "string",
    "notes": "string | null"
  }
} as const;

export const commands = {
  "save_png": {
    "by": "host",
    "args": {
      "fileName": "string",
      "dataBase64": "string"
    },
    "answer": "string",
    "errors": [
      "unknownPath"
    ]
  },
  "load_boards": {
    "by": "host",
    "args": {},
    "answer": "string | null",
    "errors": [
      "unknownPath",
      "notUtf8"
    ]
  },
  "save_boards": {
    "by": "host",
    "args": {
      "data": "string"
    },
    "answer": "null",
    "errors": [
      "invalidJson",
      "unknownPath"
    ]
  },
  "update_fetch": {
    "by": "host",
    "args": {
      "endpoint": "string"
    },
    "answer": "UpdateInfo | null",
    "errors": [
      "notUpdateServer"
    ]
  },
  "update_install": {
    "by": "host",
    "args": {},
    "answer": "never",
    "errors": [
      "noUpdateDownloaded"
    ]
  },
  "plugin:window|is_fullscreen": {
    "by": "shell",
    "args": {
      "label": "string"
    },
    "answer": "boolean",
    "errors": []
  },
  "plugin:window|set_fullscreen": {
    "by": "shell",
    "args": {
      "label": "string",
      "value": "boolean"
    },
    "answer": "null",
    "errors": []
  },
  "plugin:app|version": {
    "by": "shell",
    "args": {},
    "answer": "string",
    "errors": []
  },
  "plugin:input|pointer_trail": {
    "by": "shell",
    "args": {},
    "answer": "string",
    "errors": []
  },
  "plugin:opener|open_url": {
    "by": "shell",
    "args": {
      "url": "string"
    },
    "answer": "null",
    "errors": []
  }
} as const;

export const errors = {
  "unknownPath": "unknown path",
  "notUtf8": "stream did not contain valid UTF-8",
  "invalidJson": "invalid JSON: ",
  "notUpdateServer": "not an update server: ",
  "noUpdateDownloaded": "no update downloaded",
  "notInShell": "not running in the shell",
  "noBridge": "no shell bridge"
} as const;
