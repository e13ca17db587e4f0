// The engine's rooms, top to bottom: input, render, ink, shapes, base. A room imports only the
// rooms below it, so drawing never reaches back into the tools and the pure rooms stay testable
// on their own.
const engine = "^web/engine/";
const rooms = ["input", "render", "ink", "shapes", "base"];

// The React component above the rooms counts as the top one.
const upward = rooms.map((room, i) => ({
  name: `engine-${room}-imports-upward`,
  comment: `web/engine/${room} imports only the rooms below it`,
  severity: "error",
  from: { path: `${engine}${room}/` },
  to: { path: `${engine}(${["BoardCanvas", ...rooms.slice(0, i)].join("|")})` },
}));

module.exports = {
  forbidden: [
    ...upward,
    {
      name: "no-circular",
      comment: "a circle of imports has no order to load or test its parts in",
      severity: "error",
      from: { path: "^web/" },
      to: { circular: true },
    },
    {
      name: "pure-modules-without-react",
      comment: "the document and the engine's pure rooms run without React or a page",
      severity: "error",
      from: {
        path: ["^web/document/", `${engine}(ink|shapes)/`],
      },
      to: { path: "(^|/)node_modules/(react|react-dom)/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: {
      exportsFields: ["exports"],
      conditionNames: ["import", "require", "node", "default", "types"],
      extensions: [".ts", ".tsx", ".js", ".mjs", ".cjs"],
    },
  },
};
