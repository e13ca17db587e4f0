import { describe, expect, it } from "vitest";
import {
  compareNatural,
  findClass,
  normalizeGrade,
  normalizeSection,
  type ClassInfo,
} from "../../web/services/boardApi";

describe("class texts", () => {
  it.each([
    ["Std. 5", "5"],
    ["standard 10", "10"],
    ["Grade 3a", "3A"],
    ["Class VII", "VII"],
    ["4", "4"],
    ["  STD 6 ", "6"],
    ["std.7", "7"],
    ["Grades 2", "S 2"],
    ["Grade Grade 1", "GRADE 1"],
    ["", ""],
    ["Standard", ""],
  ])("normalizeGrade(%j) is %j", (input, out) => expect(normalizeGrade(input)).toBe(out));

  it.each([
    ["Division B", "B"],
    ["div. c", "C"],
    ["Section a", "A"],
    ["Div B", "B"],
    ["Div. B", "B"],
    ["div b", "B"],
    ["b", "B"],
    ["divisionC", "C"],
    ["  section   d  ", "D"],
  ])("normalizeSection(%j) is %j", (input, out) => expect(normalizeSection(input)).toBe(out));

  it("sorts digit runs by number", () => {
    expect(["10", "2", "1", "9A", "10A", "B", "a"].sort(compareNatural)).toEqual([
      "1",
      "2",
      "9A",
      "10",
      "10A",
      "a",
      "B",
    ]);
  });

  const c = (id: number, grade: string, section: string, studentCount: number): ClassInfo => ({
    id,
    grade,
    section,
    studentCount,
  });
  it.each([
    {
      name: "the larger class wins",
      classes: [c(1, "Std 5", "Div A", 28), c(2, "5", "A", 31)],
      id: 2,
    },
    {
      name: "the first listed wins a tie",
      classes: [c(1, "Std 5", "Div A", 30), c(2, "5", "a", 30)],
      id: 1,
    },
    {
      name: "other grades and sections do not match",
      classes: [c(1, "6", "A", 40), c(2, "5", "B", 40), c(3, "5", "A", 1)],
      id: 3,
    },
    { name: "no match", classes: [c(1, "6", "A", 40)], id: undefined },
  ])("findClass: $name", ({ classes, id }) => {
    expect(findClass(classes, "5", "A")?.id).toBe(id);
  });
});
